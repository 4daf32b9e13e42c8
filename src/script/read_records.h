#pragma once
// What `dorvan read` keeps besides its output lines, as the console keeps
// them: the value log of its items (--log), one row per round, and the
// errors of the protocol trace (--trace), which the link and the port write
// themselves.
//
// Contract:
//  - put() hands each result on to the output first; its answer is the
//    output's.
//  - The results of a round come in item order; when the last item of a
//    round has come, the round's row is written: the value of each item
//    read ok in this round, an empty cell for each that failed (a read
//    whose TMS320 hand-over was not answered among them). A round cut short
//    by a stop leaves no row, as a sweep cut short leaves none in the
//    console's log.
//  - Neither record changes the output: a log that stops and a trace line
//    that cannot be written are told on `err`, once per failure as the
//    console tells them in its slot, and the reads go on. Whether a record
//    ended incomplete (and so the exit status) is the caller's to ask the
//    log and the trace at the end (shell/record_ends.h).
#include <cstdio>
#include <memory>
#include <vector>

#include "display/data_item.h"
#include "records/value_log.h"
#include "script/read_round.h"
#include "trace/trace_writer.h"

namespace dorvan {

class read_records final : public result_sink {
public:
    // `log` and `trace` may be null (not asked for).
    read_records(result_sink& out, std::size_t items_per_round, value_log* log, trace_writer* trace,
                 std::FILE* err);

    bool put(const read_result& result) override;

private:
    void tell(const std::string& error);

    result_sink& out_;
    value_log* log_;
    trace_writer* trace_;
    std::FILE* err_;
    std::vector<data_item> round_;       // this round's items with the words read
    std::unique_ptr<bool[]> fresh_;      // per item: read ok in this round
    std::size_t next_ = 0;               // index of the next result in the round
};

}  // namespace dorvan
