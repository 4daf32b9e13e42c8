#include "terminal/terminal_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "terminal/terminal_restore.h"

namespace dorvan {

namespace {

// Far more than one update of the 80x25 screen writes (a few kilobytes),
// where the system grants it; the default of 64 KiB holds one too.
constexpr int pipe_bytes = 1 << 20;

bool same_device(int a, int b) {
    struct stat sa {}, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

// A description of the terminal of its own, so that its non-blocking mode is
// ours alone: the shell that started us shares the one on tty_fd.
int open_non_blocking(int tty_fd) {
    char name[PATH_MAX];
    const std::string by_fd = "/proc/self/fd/" + std::to_string(tty_fd);
    const char* by_name = ttyname_r(tty_fd, name, sizeof name) == 0 ? name : nullptr;
    for (const char* path : {by_name, by_fd.c_str()}) {
        if (path == nullptr) continue;
        const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (same_device(fd, tty_fd)) return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

terminal_output::~terminal_output() {
    set_waiting_output(nullptr, 0);
    if (terminal_fd_ >= 0) set_terminal_output_fd(-1);  // never a number reused for another file
    if (curses_stream_) std::fclose(curses_stream_);
    if (pipe_read_ >= 0) ::close(pipe_read_);
    if (terminal_fd_ >= 0) ::close(terminal_fd_);
}

bool terminal_output::open(int tty_fd) {
    terminal_fd_ = open_non_blocking(tty_fd);
    if (terminal_fd_ < 0) return false;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    pipe_read_ = p[0];
    ::fcntl(pipe_read_, F_SETFL, O_NONBLOCK);
    ::fcntl(p[1], F_SETPIPE_SZ, pipe_bytes);  // best effort
    curses_stream_ = ::fdopen(p[1], "w");
    if (!curses_stream_) {
        ::close(p[1]);
        return false;
    }
    std::setvbuf(curses_stream_, nullptr, _IONBF, 0);
    return true;
}

void terminal_output::take_curses_output() {
    if (pipe_read_ < 0) return;
    if (sent_ == pending_.size()) {
        pending_.clear();
        sent_ = 0;
    }
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(pipe_read_, buf, sizeof buf);
        if (n > 0) {
            // A crash handler (faults are never held back) must not see the
            // storage while it moves.
            set_waiting_output(nullptr, 0);
            pending_.append(buf, static_cast<size_t>(n));
            // Less than asked for: the pipe is empty now, and curses writes
            // only from this thread, inside our calls.
            if (static_cast<size_t>(n) < sizeof buf) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // empty (EAGAIN), or no writer
    }
}

void terminal_output::publish_waiting() {
    set_waiting_output(pending_.data() + sent_, pending_.size() - sent_);
}

void terminal_output::add(std::string_view bytes) {
    held_signals hold;
    take_curses_output();
    set_waiting_output(nullptr, 0);
    pending_.append(bytes);
    publish_waiting();
}

bool terminal_output::flush() {
    held_signals hold;
    take_curses_output();
    while (waiting()) {
        const ssize_t n = ::write(terminal_fd_, pending_.data() + sent_, pending_.size() - sent_);
        if (n > 0) {
            sent_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The terminal has gone (EIO after a hang-up): nobody takes them.
        pending_.clear();
        sent_ = 0;
        break;
    }
    publish_waiting();
    return !waiting();
}

void terminal_output::drop_curses_output() {
    if (pipe_read_ < 0) return;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(pipe_read_, buf, sizeof buf);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        return;
    }
}

void terminal_output::drop_waiting() {
    held_signals hold;
    take_curses_output();
    pending_.clear();
    sent_ = 0;
    publish_waiting();
}

}  // namespace dorvan
