#include "trace/trace_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "outfile/output_target.h"
#include "trace/protocol_trace.h"

namespace dorvan {

namespace {

// An exchange sees the port lost and opened again at most a few times; a
// port that keeps failing has its events written at once past this.
constexpr size_t held_events_limit = 16;

std::string reason_of(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) return "the reader does not keep up";
    if (error == EPIPE) return "nobody reads it any more";
    return std::strerror(error);
}

// True when the file of fd no longer has a name: lines written into it
// reach nobody.
bool file_removed(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

}  // namespace

std::unique_ptr<trace_writer> trace_writer::open(const std::string& path, const std::string& port_device,
                                                 std::string& error) {
    std::string why;
    const int fd = open_output_file(path, port_device, why);
    if (fd < 0) {
        error = "cannot open trace " + path + ": " + why;
        return nullptr;
    }
    return std::unique_ptr<trace_writer>(new trace_writer(path, fd));
}

trace_writer::~trace_writer() {
    for (const port_event& e : held_) write_or_count(format_port_line(e));
    finish_unfinished(out_);
    if (out_.fd >= 0) ::close(out_.fd);
}

bool trace_writer::append_line(const std::string& line, std::string& error) {
    int e = 0;
    if (put_whole(out_, line + '\n', e)) return true;
    error = reason_of(e);
    return false;
}

void trace_writer::write_or_count(const std::string& line) {
    // The line, after the note of what could not be written before it, is
    // built in the buffer kept from one line to the next.
    text_.clear();
    if (lost_ > 0) {
        text_ += "# ";
        text_ += std::to_string(lost_);
        text_ += " lines not written: ";
        text_ += lost_why_;
        text_ += '\n';
    }
    text_ += line;
    text_ += '\n';
    std::string why = "its file was removed";
    removed_ = removed_ || file_removed(out_.fd);
    if (!removed_) {
        int e = 0;
        if (put_whole(out_, text_, e)) {
            if (lost_ > 0)
                pending_ = "trace " + path_ + ": " + std::to_string(lost_) + " lines not written: " + lost_why_;
            lost_ = 0;
            return;
        }
        why = reason_of(e);
    }
    if (lost_ == 0) {
        lost_why_ = why;
        pending_ = "cannot write trace " + path_ + ": " + why;
    }
    ++lost_;
    if (lost_in_all_++ == 0) first_loss_ = why;
}

void trace_writer::on_exchange_started() { in_exchange_ = true; }

void trace_writer::on_exchange(const exchange_record& record) {
    in_exchange_ = false;
    // The line is built in a buffer kept from one exchange to the next.
    line_.clear();
    append_exchange_line(record, line_);
    write_or_count(line_);
    for (const port_event& e : held_) write_or_count(format_port_line(e));
    held_.clear();
}

void trace_writer::on_port_event(const port_event& event) {
    if (in_exchange_ && held_.size() < held_events_limit) {
        held_.push_back(event);
        return;
    }
    write_or_count(format_port_line(event));
}

std::string trace_writer::take_error() {
    std::string e;
    e.swap(pending_);
    return e;
}

}  // namespace dorvan
