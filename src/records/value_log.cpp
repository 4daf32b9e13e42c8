/*
 * Starts a CSV value log and appends one row per sweep until the first failure ends it. Both
 * open() overloads end in one loop that claims a free file name, and begin(), which start() also
 * uses, writes the header before a value_log object exists. From then on the open state of file_
 * is the whole running state: stop() closes it, and record_sweep() looks at it first.
 */
#include "records/value_log.h"

#include "records/log_name.h"
#include "clock/local_time.h"

namespace dorvan {

std::unique_ptr<value_log> value_log::open(const log_directory& dir, std::string_view screen_file,
                                           const screen_definition& def,
                                           std::chrono::system_clock::time_point now, std::string& error) {
    return open(dir, screen_file, log_columns(def), now, error);
}

std::unique_ptr<value_log> value_log::open(const log_directory& dir, std::string_view screen_file,
                                           std::vector<log_column> columns,
                                           std::chrono::system_clock::time_point now, std::string& error) {
    // Converted once, before the loop, so every attempt builds its name from the same start time
    // and differs only in the attempt number.
    const local_time started = to_local_time(now);
    log_file file;
    for (int attempt = 1; attempt <= max_attempts; ++attempt) {
        std::string reason;
        switch (log_file::create(dir, log_file_name(screen_file, started, attempt), file, reason)) {
        case log_file::created::yes: return begin(std::move(file), std::move(columns), &dir, error);
        // Only a taken name is worth another try, and this continue goes on with the for loop, not
        // the switch. Any other failure ends the search at once.
        case log_file::created::name_taken: continue;
        case log_file::created::failed: error = "Value log not started: " + reason; return nullptr;
        }
    }
    error = "Value log not started: no free file name";
    return nullptr;
}

std::unique_ptr<value_log> value_log::start(log_file file, std::vector<log_column> columns, std::string& error) {
    return begin(std::move(file), std::move(columns), nullptr, error);
}

std::unique_ptr<value_log> value_log::begin(log_file file, std::vector<log_column> columns,
                                            const log_directory* created_in, std::string& error) {
    std::string reason;
    // The header goes in before the object is built, so a caller never holds a log without one.
    // created_in is null when start() was handed the file: then a failure leaves that file in
    // place, since it was not created here.
    if (!file.write_whole(log_header(columns), reason)) {
        if (created_in != nullptr) file.remove_from(*created_in);
        error = "Value log not started: " + reason;
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<value_log>(new value_log(std::move(file), std::move(columns)));
}

bool value_log::record_sweep(std::chrono::system_clock::time_point at, std::span<const data_item> items,
                             std::span<const bool> fresh, std::string& error) {
    // True here means nothing new to report: the failure that closed the file has already been
    // returned once as false.
    if (stopped()) return true;
    // The header fixed the columns, so a row with another number of items would not line up with
    // it.
    if (items.size() != columns_.size()) return stop("the screen's fields changed", error);
    std::string reason;
    if (!file_.write_whole(log_row(to_local_time(at), items, fresh), reason)) return stop(reason, error);
    // Asked after the write because writing to a file that has lost its name can still succeed;
    // without this the rows would go on into a file nobody can find.
    if (file_.removed()) return stop("its file was removed", error);
    return true;
}

bool value_log::stop(const std::string& reason, std::string& error) {
    // Closing is what makes stopped() true, and so what keeps later sweeps from writing.
    file_.close();
    stop_reason_ = reason;
    error = "Value log stopped: " + reason;
    return false;
}

}  // namespace dorvan
