/*
 * Turns the finished item table into one message per sweep for the publisher. The labels are kept
 * from the screen load and matched to items by index, so they must come from the same screen as
 * the table. Without a publisher every function returns at once.
 */
#include "shell/sweep_publish.h"

#include <chrono>

#include "publish/sweep_message.h"
#include "script/read_item.h"

namespace dorvan {

void start_screen_publish(screen_publish& pub, const char* screen_file, const screen_definition& def) {
    if (pub.publisher == nullptr) return;
    pub.screen_file = screen_file;
    pub.labels.clear();
    for (read_item& r : screen_items(def)) pub.labels.push_back(std::move(r.label));
}

void publish_sweep(screen_publish& pub, const item_table& items, std::span<const bool> fresh) {
    if (pub.publisher == nullptr) return;
    const std::size_t n = items.num_data_items > 0 ? static_cast<std::size_t>(items.num_data_items) : 0;
    std::vector<sweep_entry> entries;
    entries.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        sweep_entry e;
        e.item = items.di[k];
        e.ok = k < fresh.size() && fresh[k];
        e.raw = items.di[k].data;
        // Points into pub.labels, which stays unchanged until the message is built; an item beyond
        // the labels gets null.
        e.label = k < pub.labels.size() ? &pub.labels[k] : nullptr;
        entries.push_back(e);
    }
    pub.publisher->offer(sweep_message(to_local_time(std::chrono::system_clock::now()), &pub.screen_file, entries));
}

void show_publish_reports(screen_publish& pub, link_messages& messages) {
    if (pub.publisher == nullptr || !pub.publisher->has_reports()) return;
    for (const std::string& text : pub.publisher->take_reports()) messages.display_err_msg(text.c_str());
}

}  // namespace dorvan
