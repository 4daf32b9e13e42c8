/*
 * Collects the values and read messages of a sweep for the publisher's thread, and brings the
 * publisher's news back to the screen. Messages noted during a sweep wait in pub.messages until
 * publish_sweep moves them out and empties the list. start_screen_publish has to come first, since
 * publish_sweep does nothing while pub.names is null.
 */
#include "shell/sweep_publish.h"

#include "script/read_item.h"

namespace dorvan {
namespace {

using steady = std::chrono::steady_clock;

void show_note(screen_publish& pub, console& con, const screen_regions& regions, const std::string& text,
               steady::time_point now) {
    show_slot_note(con, regions, text.c_str());
    pub.note_until = now + pub.note_hold;
}

}  // namespace

void start_screen_publish(screen_publish& pub, const char* screen_file, const screen_definition& def) {
    if (pub.publisher == nullptr) return;
    pub.messages.clear();
    auto names = std::make_shared<sweep_names>();
    names->screen = screen_file;
    for (read_item& r : screen_items(def)) names->labels.emplace_back(std::move(r.label));
    names->bench = pub.bench;
    names->revision = pub.revision;
    // Each load makes a new object instead of changing the old one, so sweeps already offered keep
    // the names they were taken with.
    pub.names = std::move(names);
}

void note_publish_message(screen_publish& pub, int k, std::string message) {
    if (pub.publisher == nullptr || k < 0 || k >= max_data_items) return;
    // The list grows only to the highest item with a message; publish_sweep gives items past its
    // end an empty one.
    if (pub.messages.size() <= static_cast<std::size_t>(k)) pub.messages.resize(static_cast<std::size_t>(k) + 1);
    pub.messages[static_cast<std::size_t>(k)] = std::move(message);
}

void publish_sweep(screen_publish& pub, const item_table& items, std::span<const bool> fresh) {
    if (pub.publisher == nullptr || !pub.names) return;
    const std::size_t n = items.num_data_items > 0 ? static_cast<std::size_t>(items.num_data_items) : 0;
    sweep s;
    s.at = to_local_time(std::chrono::system_clock::now());
    // Counted on across screen loads; the first sweep carries 1.
    s.seq = ++pub.seq;
    s.names = pub.names;
    s.items.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::string message = k < pub.messages.size() ? std::move(pub.messages[k]) : std::string();
        s.items.push_back({items.di[k], k < fresh.size() && fresh[k], items.di[k].data, std::move(message)});
    }
    pub.messages.clear();
    pub.publisher->offer(std::move(s));
}

void show_publish_reports(screen_publish& pub, console& con, const screen_regions& regions) {
    if (pub.publisher == nullptr) return;
    const steady::time_point now = steady::now();
    const bool news = pub.publisher->has_reports();
    if (news)
        for (const std::string& text : pub.publisher->take_reports()) show_note(pub, con, regions, text, now);
    // A lasting fault is looked at with the news, and a few times a second.
    if (!news && now - pub.fault_checked < std::chrono::milliseconds(250)) return;
    pub.fault_checked = now;
    std::string fault = pub.publisher->fault();
    // A change, the end of a fault (empty text) included, goes to show_fault only. The slot gets
    // the text from the branch below, first after fault_repeat has passed.
    if (fault != pub.fault) {
        pub.fault = std::move(fault);
        pub.fault_shown = now;
        if (pub.show_fault) pub.show_fault(pub.fault);
    } else if (!pub.fault.empty() && now - pub.fault_shown >= fault_repeat) {
        pub.fault_shown = now;
        show_note(pub, con, regions, pub.fault, now);
    }
}

bool publish_note_held(const screen_publish& pub) {
    return pub.publisher != nullptr && steady::now() < pub.note_until;
}

}  // namespace dorvan
