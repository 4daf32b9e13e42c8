#include "shell/record_ends.h"

#include <filesystem>

#include "text/shown_bytes.h"

namespace dorvan {
namespace {

// The path as resolved: a relative one against the current directory, the
// one the program opened it from (after -C).
std::string resolved(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

}  // namespace

std::string log_stop_line(const std::string& log_dir, const value_log& log) {
    if (!log.stopped()) return {};
    const std::string path = resolved((std::filesystem::path(log_dir) / log.file_name()).string());
    return "value log " + shown_bytes(path) + " stopped: " + log.stop_reason();
}

std::string trace_loss_line(const trace_writer& trace) {
    if (trace.lines_lost_in_all() == 0) return {};
    const long n = trace.lines_lost_in_all();
    return "trace " + shown_bytes(resolved(trace.path())) + " incomplete: " + std::to_string(n) +
           (n == 1 ? " line" : " lines") + " not written: " + trace.first_loss();
}

}  // namespace dorvan
