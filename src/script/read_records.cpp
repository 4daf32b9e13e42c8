/*
 * Passes each result to the output and gathers the same results into rounds for the value log.
 * next_ counts through the round, and the last item triggers the row.
 */
#include "script/read_records.h"

#include <chrono>
#include <span>
#include <string>

namespace dorvan {

// fresh_ is a plain array because std::vector<bool> cannot be viewed as a span of bool. It starts
// all false.
read_records::read_records(result_sink& out, std::size_t items_per_round, value_log* log,
                           trace_writer* trace, std::FILE* err)
    : out_(out), log_(log), trace_(trace), err_(err), round_(items_per_round),
      fresh_(new bool[items_per_round > 0 ? items_per_round : 1]()) {}

void read_records::tell(const std::string& error) {
    if (err_ != nullptr && !error.empty()) std::fprintf(err_, "dorvan: %s\n", error.c_str());
}

bool read_records::put(const read_result& result) {
    const bool shown = out_.put(result);
    // Comes before the early return, so trace errors are told even when no log is kept.
    if (trace_ != nullptr) tell(trace_->take_error());
    if (log_ == nullptr || round_.empty()) return shown;

    data_item& item = round_[next_];
    item = result.what->item;
    // A failed read stores 0, and its false entry in fresh_ marks that 0 as no value.
    item.data = result.ok ? result.raw : 0;
    fresh_[next_] = result.ok;
    if (++next_ == round_.size()) {
        // Only the index is reset: the next round overwrites every entry of round_ and fresh_
        // before its own row is written.
        next_ = 0;
        std::string error;
        if (!log_->record_sweep(std::chrono::system_clock::now(), std::span<const data_item>(round_),
                                std::span<const bool>(fresh_.get(), round_.size()), error))
            tell(error);
    }
    return shown;
}

}  // namespace dorvan
