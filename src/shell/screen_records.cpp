#include "shell/screen_records.h"

#include <chrono>
#include <span>
#include <string>

namespace dorvan {

void start_screen_log(screen_records& rec, const char* screen_file, const screen_definition& def,
                      link_messages& messages) {
    rec.log.reset();  // the previous screen's file is complete: close it first
    rec.fresh.fill(false);
    if (rec.log_dir == nullptr) return;
    std::string error;
    rec.log = value_log::open(*rec.log_dir, screen_file, def, std::chrono::system_clock::now(), error);
    if (!rec.log) messages.display_err_msg(error.c_str());
}

void note_read(screen_records& rec, const data_item& item, int k, bool fresh) {
    if (k < 0 || k >= max_data_items) return;
    rec.fresh[static_cast<std::size_t>(k)] = item.loc == 'X' ? fresh && rec.fwords_fresh : fresh;
}

void end_sweep(screen_records& rec, const item_table& items, link_messages& messages) {
    if (rec.log) {
        const std::size_t n = items.num_data_items > 0 ? static_cast<std::size_t>(items.num_data_items) : 0;
        std::string error;
        if (!rec.log->record_sweep(std::chrono::system_clock::now(), std::span(items.di.data(), n),
                                   std::span<const bool>(rec.fresh.data(), n), error))
            messages.display_err_msg(error.c_str());
    }
    publish_sweep(rec.publish, items, std::span<const bool>(rec.fresh));
    rec.fresh.fill(false);
}

void show_trace_errors(screen_records& rec, link_messages& messages) {
    if (rec.trace == nullptr) return;
    const std::string error = rec.trace->take_error();
    if (!error.empty()) messages.display_err_msg(error.c_str());
}

}  // namespace dorvan
