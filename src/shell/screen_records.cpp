/*
 * Tracks which items were read freshly in the current sweep and hands the finished sweep to the
 * value log and the publisher. start_screen_log comes at the screen load, note_read follows for
 * the items, and end_sweep consumes the flags and clears them. Log failures are shown in the slot
 * and also kept in logs_stopped, which records_at_exit joins with the trace's losses.
 */
#include "shell/screen_records.h"

#include <chrono>
#include <span>
#include <string>

#include "shell/record_ends.h"
#include "shell/slot_path.h"
#include "text/shown_bytes.h"

namespace dorvan {

void start_screen_log(screen_records& rec, const char* screen_file, const screen_definition& def,
                      link_messages& messages) {
    rec.log.reset();  // the previous screen's file is complete: close it first
    // The flags go by item index, and on the new screen the same index means another item.
    rec.fresh.fill(false);
    if (rec.log_dir == nullptr) return;
    std::string error;
    rec.log = value_log::open(*rec.log_dir, screen_file, def, std::chrono::system_clock::now(), error);
    if (rec.log) return;
    messages.display_err_msg(error.c_str());
    rec.logs_stopped.push_back(error + " (" + shown_bytes(screen_file) + " in " + shown_bytes(rec.log_dir->path()) + ")");
}

void note_read(screen_records& rec, const data_item& item, int k, bool fresh) {
    if (k < 0 || k >= max_data_items) return;
    // With fresh true but fwords_fresh false, an X item is stored as not fresh.
    rec.fresh[static_cast<std::size_t>(k)] = item.loc == 'X' ? fresh && rec.fwords_fresh : fresh;
}

void end_sweep(screen_records& rec, const item_table& items, link_messages& messages) {
    if (rec.log) {
        // A negative count would turn into a huge size_t and run the spans past their arrays, so
        // it becomes 0.
        const std::size_t n = items.num_data_items > 0 ? static_cast<std::size_t>(items.num_data_items) : 0;
        std::string error;
        if (!rec.log->record_sweep(std::chrono::system_clock::now(), std::span(items.di.data(), n),
                                   std::span<const bool>(rec.fresh.data(), n), error)) {
            messages.display_err_msg(error.c_str());
            rec.logs_stopped.push_back(log_stop_line(rec.log_dir->path(), *rec.log));
        }
    }
    // Publishing does not depend on the log: it happens with no log open and after a row that
    // failed.
    publish_sweep(rec.publish, items, std::span<const bool>(rec.fresh));
    // Cleared after both have used the flags; an item not noted in the next sweep then counts as
    // not fresh.
    rec.fresh.fill(false);
}

void show_trace_errors(screen_records& rec, link_messages& messages) {
    if (rec.trace == nullptr) return;
    const std::string error = rec.trace->take_error();
    if (!error.empty()) messages.display_err_msg(slot_message(error, rec.trace->path()).c_str());
}

std::vector<std::string> records_at_exit(const screen_records& rec) {
    std::vector<std::string> lines = rec.logs_stopped;
    if (rec.trace != nullptr)
        if (std::string lost = trace_loss_line(*rec.trace); !lost.empty()) lines.push_back(std::move(lost));
    return lines;
}

}  // namespace dorvan
