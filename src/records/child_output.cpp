/*
 * Reads a file into a string up to a byte limit, and picks the first non-blank lines of a text for
 * display.
 */
#include "records/child_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text/shown_bytes.h"

namespace dorvan {

bool read_child_file(const std::string& path, std::string& out, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    out.clear();
    char buffer[65536];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both end the loop, and the result is true either way.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string first_lines(const std::string& text, int count) {
    std::string out;
    std::size_t at = 0;
    for (int i = 0; i < count && at < text.size(); ++i) {
        const std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.find_first_not_of(' ') != std::string::npos) {
            if (!out.empty()) out += "\n";
            out += shown_bytes(line);
        } else {
            // Undoes the loop's ++i so that a blank line is not counted: "a\n\nb\nc" with count 2
            // gives "a\nb". The loop still ends, as `at` moves on.
            --i;
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace dorvan
