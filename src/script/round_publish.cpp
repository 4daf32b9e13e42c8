#include "script/round_publish.h"

#include "script/read_output.h"

namespace dorvan {

bool round_publish::put(const read_result& result) {
    sweep_entry e;
    e.item = result.what->item;
    e.ok = result.ok;
    e.raw = result.raw;
    e.label = result.what->from_screen ? &result.what->label : nullptr;
    e.limit = limit_of(result, judged_);
    round_.push_back(e);
    if (round_.size() >= per_round_) {
        publisher_.offer(sweep_message(result.time, screen_, round_));
        round_.clear();
    }
    show_reports();
    return out_.put(result);
}

void round_publish::show_reports() {
    if (!publisher_.has_reports()) return;
    for (const std::string& text : publisher_.take_reports()) std::fprintf(reports_, "dorvan: %s\n", text.c_str());
    std::fflush(reports_);
}

}  // namespace dorvan
