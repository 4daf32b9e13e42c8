/*
 * Takes a plot request from log file to picture, stopping at the first step that fails with a
 * reason in error. The file is read whole and surveyed, the window's ends are turned into moments
 * with the survey's help, and only then are the script and its data made and given to gnuplot.
 * Warnings gather along the way and stay with the caller even if a later step fails.
 */
#include "records/plot_command.h"

#include <string>

#include "infile/whole_file.h"
#include "records/gnuplot_run.h"
#include "records/log_read.h"
#include "records/plot_script.h"
#include "records/plot_time.h"
#include "text/shown_bytes.h"

namespace dorvan {
namespace {

bool window_end(const std::string& text, const char* option, const log_survey& log,
                std::optional<int64_t>& out, std::string& error) {
    // An empty option leaves out unset, which keeps that side of the window open.
    if (text.empty()) return true;
    plot_time t;
    if (!parse_plot_time(text, t)) {
        error = std::string("bad time for ") + option + ": '" + shown_bytes(text) + "'";
        return false;
    }
    out = plot_time_unix_ms(t, log);
    return true;
}

}  // namespace

bool plot_value_log(const plot_request& request, std::string& error, std::vector<std::string>& warnings) {
    // The path as messages show it; the file is opened by its own bytes.
    const std::string log_path = shown_bytes(request.log_path);
    picture_format format;
    // Checked before the log is opened, so a wrong output name costs no reading.
    if (!picture_format_of(request.output_path, format)) {
        error = "the picture's name must end in .svg or .png: " + shown_bytes(request.output_path);
        return false;
    }
    std::string text, reason;
    switch (read_whole_file(request.log_path, max_plotted_log_bytes, over_bound::refuse, text, reason)) {
    case whole_file::read: break;
    case whole_file::directory:
    case whole_file::not_regular: error = log_path + ": not a regular file"; return false;
    case whole_file::too_large:
        error = log_path + ": larger than " + size_text(max_plotted_log_bytes) + " (draw a part of it)";
        return false;
    case whole_file::missing:
    case whole_file::open_failed: error = log_path + ": " + reason; return false;
    case whole_file::read_failed: error = log_path + ": cannot be read: " + reason; return false;
    }
    // rows keeps a view into text and scans it again inside plot_script, so text must stay alive
    // and unchanged until then.
    log_text_rows rows;
    const bool read = rows.read(text, error);
    const log_survey& log = rows.survey();
    // Passed on before any of the checks below, so a log with no rows left to draw still says what
    // was left out.
    for (const std::string& w : log.warnings) warnings.push_back(log_path + ": " + w);
    if (!read) {
        error = log_path + ": " + error;
        return false;
    }
    if (log.series.empty() || log.unix_ms.empty()) {
        error = log_path + ": " + (log.series.empty() ? "no fields" : "no rows") + " to draw";
        return false;
    }
    plot_window window;
    if (!window_end(request.from, "--from", log, window.from_ms, error) ||
        !window_end(request.to, "--to", log, window.to_ms, error))
        return false;
    // Equal ends are refused as well; with one side open there is nothing to compare.
    if (window.from_ms && window.to_ms && *window.to_ms <= *window.from_ms) {
        error = "the window is empty: --to " + shown_bytes(request.to) + " is not after --from " +
                shown_bytes(request.from);
        return false;
    }
    // A window in good order can still miss every row, by lying before, after or between them.
    if (rows_in_window(log, window).empty()) {
        error = log_path + ": no rows" + (request.from.empty() ? "" : " from " + shown_bytes(request.from)) +
                (request.to.empty() ? "" : " to " + shown_bytes(request.to));
        return false;
    }
    const std::size_t slash = request.log_path.find_last_of('/');
    // The title is the file's name without its folder, in its own bytes; gnuplot_string replaces
    // those it cannot show when the script is written.
    const std::string title = slash == std::string::npos ? request.log_path : request.log_path.substr(slash + 1);
    const plot_input input = plot_script(rows, title, format, window);
    for (const std::string& w : input.warnings) warnings.push_back(log_path + ": " + w);
    return run_gnuplot(input, request.output_path, error);
}

}  // namespace dorvan
