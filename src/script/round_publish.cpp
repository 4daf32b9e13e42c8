/*
 * Gathers the results of a run into one sweep and tells the end of a round by counting: with three
 * items, every third put offers a sweep. The names are built once and shared by all sweeps.
 */
#include "script/round_publish.h"

#include "script/read_output.h"

namespace dorvan {

round_publish::round_publish(result_sink& out, sweep_publisher& publisher, const std::vector<read_item>& items,
                             const std::string* screen, const std::string& bench, std::FILE* reports)
    : out_(out), publisher_(publisher), reports_(reports) {
    auto names = std::make_shared<sweep_names>();
    if (screen != nullptr) names->screen = *screen;
    // An item not from a screen still gets an entry, since put takes the size of this list as the
    // length of a round.
    for (const read_item& r : items)
        names->labels.push_back(r.from_screen ? std::optional<std::string>(r.label) : std::nullopt);
    names->bench = bench;
    names_ = std::move(names);
    round_.names = names_;
}

bool round_publish::put(const read_result& result) {
    round_.items.push_back({result.what->item, result.ok, result.raw,
                            result.ok ? std::string() : joined_messages(result.messages)});
    if (round_.items.size() >= names_->labels.size()) {
        round_.at = result.time;
        round_.seq = ++seq_;
        // The replacement carries names_ again, so the next round starts empty but named; its new
        // item list has no capacity yet, hence the reserve.
        publisher_.offer(std::exchange(round_, sweep{{}, 0, names_, {}}));
        round_.items.reserve(names_->labels.size());
    }
    show_reports();
    return out_.put(result);
}

void round_publish::show_reports() {
    if (!publisher_.has_reports()) return;
    for (const std::string& text : publisher_.take_reports()) std::fprintf(reports_, "dorvan: %s\n", text.c_str());
    std::fflush(reports_);
}

uint64_t round_publish::finish(std::chrono::milliseconds grace) {
    // Stopping comes first, so that reports made meanwhile are still shown and counted rounds
    // include those the stop left behind.
    publisher_.stop(grace);
    show_reports();
    const uint64_t undelivered = publisher_.undelivered();
    if (undelivered > 0) {
        std::fprintf(reports_, "dorvan: %llu rounds not delivered to the broker\n",
                     static_cast<unsigned long long>(undelivered));
        std::fflush(reports_);
    }
    return undelivered;
}

}  // namespace dorvan
