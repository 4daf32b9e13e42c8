/*
 * Collects the readings of a verify run and judges each case from them. The constructor makes one
 * case per item; put() then files results by position alone, so they must arrive in item order,
 * sweep after sweep. The end of a sweep renews the progress line and, after the first, settles
 * whether the PCU was reached.
 */
#include "verify/verify_cases.h"

#include "display/item_value.h"
#include "script/read_output.h"

namespace dorvan {
case_result verify_case::result(uint64_t sweeps) const {
    for (const reading& r : readings)
        if (failed_reading(r)) return case_result::failed;
    // With 5 sweeps planned, 3 good readings give not_run; one bad reading among them would
    // already have given failed above.
    return readings.size() >= sweeps ? case_result::passed : case_result::not_run;
}

std::vector<uint64_t> verify_case::failed_sweeps() const {
    std::vector<uint64_t> out;
    for (std::size_t k = 0; k < readings.size(); ++k)
        if (failed_reading(readings[k])) out.push_back(k + 1);
    return out;
}

verify_cases::verify_cases(const std::vector<read_item>& items, const std::vector<int>& screen_of, uint64_t sweeps,
                           std::FILE* progress)
    : sweeps_(sweeps), progress_(progress) {
    for (std::size_t k = 0; k < items.size(); ++k) {
        verify_case c;
        // Points into the caller's vector, which must outlive the cases and not be reallocated.
        c.item = &items[k];
        c.screen = k < screen_of.size() ? screen_of[k] : -1;
        cases_.push_back(std::move(c));
    }
    show_progress();
}

bool verify_cases::put(const read_result& result) {
    // Results after an unreached first sweep are dropped, yet the answer stays true: the stop must
    // come from a caller that asks unreached().
    if (cases_.empty() || unreached_) return true;
    verify_case& c = cases_[next_];
    reading r;
    r.ok = result.ok;
    data_item valued = result.what->item;
    valued.data = result.raw;
    if (result.ok) r.value = item_value(valued);
    else r.message = joined_messages(result.messages);
    if (result.what->rule != nullptr) r.judged = judge(*result.what->rule, valued, result.ok);
    if (done_ == 0) {
        read_in_first_ = read_in_first_ || result.ok;
        if (unreached_reason_.empty() && !result.ok) unreached_reason_ = r.message;
    }
    c.readings.push_back(std::move(r));
    if (++next_ == cases_.size()) {
        next_ = 0;
        ++done_;
        if (done_ == 1 && !read_in_first_) unreached_ = true;
        show_progress();
    }
    return true;
}

std::size_t verify_cases::failures() const {
    std::size_t n = 0;
    for (const verify_case& c : cases_) n += c.result(sweeps_) == case_result::failed;
    return n;
}

void verify_cases::show_progress() {
    if (progress_ == nullptr || unreached_) return;
    // The sweep under way, capped at the plan: of 5 sweeps, done_ 4 shows 5 and done_ 5 still
    // shows 5.
    const uint64_t now = done_ < sweeps_ ? done_ + 1 : sweeps_;
    std::fprintf(progress_, "\rdorvan verify: sweep %llu of %llu, %zu failed so far   ",
                 static_cast<unsigned long long>(now), static_cast<unsigned long long>(sweeps_), failures());
    std::fflush(progress_);
    progress_shown_ = true;
}

void verify_cases::end_progress() {
    if (progress_ == nullptr || !progress_shown_) return;
    std::fputs("\n", progress_);
    std::fflush(progress_);
    progress_shown_ = false;
}

}  // namespace dorvan
