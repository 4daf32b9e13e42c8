#pragma once
// The value log of one screen: a CSV file started when the screen is
// loaded, one row per completed sweep.
//
// Contract:
//  - open() creates a new file in the log directory, named by log_file_name
//    (the next "-N" name when one is taken, up to max_attempts), writes the
//    header, and returns the log; or nothing with the operator's message in
//    error. A file whose header cannot be written is removed again, so a
//    full disk leaves no empty log behind.
//  - record_sweep() writes the sweep's row with one write and returns. A
//    failure (disk full, file size limit, the file removed, ...) stops the
//    log: a row the file took only in part is cut off again, the file is
//    closed, false is returned once with the operator's message, and later
//    calls write nothing and return true. Every row is in the file whole or
//    not at all. Polling never waits on the log.
//  - The file is closed when the log is destroyed (a new screen, the exit).
//    Rows are in the file as soon as record_sweep returns, so a crash or a
//    signal loses at most the sweep in progress.
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen_file.h"
#include "records/log_file.h"
#include "records/log_table.h"

namespace dorvan {

class value_log {
public:
    static constexpr int max_attempts = 100;

    static std::unique_ptr<value_log> open(const log_directory& dir, std::string_view screen_file,
                                           const screen_definition& def,
                                           std::chrono::system_clock::time_point now, std::string& error);
    // The same with the columns given: a log of items that are not one
    // screen's (`dorvan read`), named after `name` as after a screen file.
    static std::unique_ptr<value_log> open(const log_directory& dir, std::string_view name,
                                           std::vector<log_column> columns,
                                           std::chrono::system_clock::time_point now, std::string& error);

    // Starts a log on a file already created: writes the header.
    static std::unique_ptr<value_log> start(log_file file, std::vector<log_column> columns, std::string& error);

    // items and fresh: one entry per item of the screen, fresh[i] true when
    // item i was read in this sweep.
    bool record_sweep(std::chrono::system_clock::time_point at, std::span<const data_item> items,
                      std::span<const bool> fresh, std::string& error);

    const std::string& file_name() const { return name_; }
    bool stopped() const { return !file_.is_open(); }
    // Why the log stopped ("File too large"); "" while it goes on.
    const std::string& stop_reason() const { return stop_reason_; }

private:
    value_log(log_file file, std::vector<log_column> columns)
        : file_(std::move(file)), name_(file_.name()), columns_(std::move(columns)) {}
    // Writes the header; on failure removes the file from created_in
    // (when it was created there).
    static std::unique_ptr<value_log> begin(log_file file, std::vector<log_column> columns,
                                            const log_directory* created_in, std::string& error);
    bool stop(const std::string& reason, std::string& error);

    log_file file_;
    std::string name_;
    std::vector<log_column> columns_;
    std::string stop_reason_;
};

}  // namespace dorvan
