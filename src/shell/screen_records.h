#pragma once
// What the console keeps for the technician while it polls: the value log
// of the screen shown (--log) and the protocol trace (--trace). Neither
// changes what the operator's screen shows, and neither ever stops the
// polling: a log or trace that cannot be written is told in the
// error-message slot.
//
//  - start_screen_log: at every screen load, a new log file for the screen
//    (the one before is closed); nothing when no log directory is set.
//  - note_read: whether item k took a fresh value in this sweep. An X item
//    is fresh only when the fault words were read in this sweep, so a log
//    never records a kept value as a fresh one.
//  - end_sweep: the sweep's row, when the last item has been fetched.
//  - show_trace_errors: a trace line that could not be written, once per
//    run of failures, and how many were left out once lines go in again;
//    a long trace path is shortened in the slot so the reason shows
//    (shell/slot_path.h).
//  - records_at_exit: what the end of the run says on stderr about them
//    (shell/record_ends.h): each log that stopped or did not start, and a
//    trace that left lines out.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "display/data_item.h"
#include "display/screen_file.h"
#include "records/log_file.h"
#include "records/value_log.h"
#include "serial/link_messages.h"
#include "shell/sweep_publish.h"
#include "trace/trace_writer.h"

namespace dorvan {

struct screen_records {
    const log_directory* log_dir = nullptr;  // --log; null: no value log
    std::unique_ptr<value_log> log;          // of the screen shown
    std::array<bool, max_data_items> fresh{};         // read in the sweep in progress
    bool fwords_fresh = false;                        // the fault words read for this sweep
    trace_writer* trace = nullptr;                    // --trace; null: no trace
    screen_publish publish;                           // --publish
    std::vector<std::string> logs_stopped;            // a line for each log that stopped or did not start
};

void start_screen_log(screen_records& rec, const char* screen_file, const screen_definition& def,
                      link_messages& messages);
void note_read(screen_records& rec, const data_item& item, int k, bool fresh);
void end_sweep(screen_records& rec, const item_table& items, link_messages& messages);
void show_trace_errors(screen_records& rec, link_messages& messages);
std::vector<std::string> records_at_exit(const screen_records& rec);

}  // namespace dorvan
