/*
 * Turns each result into one line of text, plain or JSON, and writes and flushes it at once,
 * keeping the error number when that fails.
 */
#include "script/line_sink.h"

#include <cerrno>
#include <string>

#include "script/read_output.h"

namespace dorvan {

bool line_sink::put(const read_result& result) {
    std::string line = json_ ? json_line(result, judged_) : plain_line(result, judged_);
    line += '\n';
    // Cleared first so that a stale value is not taken for this failure. If the write fails
    // without setting errno, EIO stands in, so error() is not 0 after a failure.
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fflush(out_) != 0) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

}  // namespace dorvan
