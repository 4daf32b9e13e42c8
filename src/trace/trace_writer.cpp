#include "trace/trace_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "trace/protocol_trace.h"

namespace dorvan {

std::unique_ptr<trace_writer> trace_writer::open(const std::string& path, std::string& error) {
    // O_NONBLOCK: a named pipe nobody reads refuses at once instead of
    // holding the start-up; the lines themselves are then written blocking.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        const std::string why = e == ELOOP   ? "it is a symbolic link"
                                : e == ENXIO ? "nothing reads that pipe"
                                             : std::strerror(e);
        error = "cannot open trace " + path + ": " + why;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = "cannot open trace " + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<trace_writer>(new trace_writer(path, fd));
}

trace_writer::~trace_writer() {
    if (fd_ >= 0) ::close(fd_);
}

bool trace_writer::append_line(const std::string& line, std::string& error) {
    const std::string text = line + '\n';
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void trace_writer::write_or_keep(const std::string& line) {
    std::string why;
    if (append_line(line, why)) {
        failing_ = false;
        return;
    }
    if (!failing_) pending_ = "cannot write trace " + path_ + ": " + why;
    failing_ = true;
}

void trace_writer::on_exchange(const exchange_record& record) { write_or_keep(format_exchange_line(record)); }

void trace_writer::on_port_event(const port_event& event) { write_or_keep(format_port_line(event)); }

std::string trace_writer::take_error() {
    std::string e;
    e.swap(pending_);
    return e;
}

}  // namespace dorvan
