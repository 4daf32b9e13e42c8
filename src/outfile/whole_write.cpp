#include "outfile/whole_write.h"

#include <unistd.h>

#include <cerrno>

namespace dorvan {

namespace {

// Writes as much of text as the file takes now: the bytes written, and the
// errno value that stopped it (0 when all went).
size_t write_what_goes(int fd, std::string_view text, int& error) {
    size_t done = 0;
    error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// Takes the last `written` bytes off the end of a file; false when the file
// cannot be cut (a pipe).
bool cut_back(int fd, size_t written) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || static_cast<size_t>(end) < written) return false;
    const off_t start = end - static_cast<off_t>(written);
    if (::ftruncate(fd, start) != 0) return false;
    // Without O_APPEND the next write would go where this one ended.
    ::lseek(fd, start, SEEK_SET);
    return true;
}

}  // namespace

bool finish_unfinished(whole_output& out) {
    if (out.unfinished.empty()) return true;
    int error = 0;
    const size_t done = write_what_goes(out.fd, out.unfinished, error);
    out.unfinished.erase(0, done);
    if (error == EPIPE) out.unfinished.clear();
    return out.unfinished.empty();
}

bool put_whole(whole_output& out, std::string_view text, int& error) {
    if (!finish_unfinished(out)) {
        error = EAGAIN;
        return false;
    }
    const size_t done = write_what_goes(out.fd, text, error);
    if (done == text.size()) return true;
    if (done == 0) return false;
    if (cut_back(out.fd, done)) return false;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        out.unfinished.assign(text.substr(done));
        error = 0;
        return true;
    }
    // A file that neither takes the rest nor can be cut: the reader gets a
    // line break, so the next text at least starts a line of its own.
    out.unfinished = "\n";
    return false;
}

}  // namespace dorvan
