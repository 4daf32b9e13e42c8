#include "trace/trace_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// How often the file is looked at to see whether it still has a name, in
// the trace's own time: a look is a system call, and a line is written
// every exchange.
constexpr std::chrono::milliseconds removal_look_every{250};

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
    for (const port_event& e : held_) write_or_count(format_port_line(e), e.at);
    finish_unfinished(out_);
    if (out_.fd >= 0) ::close(out_.fd);
}

bool trace_writer::append_line(const std::string& line, std::string& error) {
    int e = 0;
    if (put_whole(out_, line + '\n', e)) return true;
    error = reason_of(e);
    return false;
}

bool trace_writer::removal_look_due(wall_clock::time_point when) const {
    if (!last_look_) return true;
    const auto since = when - *last_look_;
    // Either way: a clock set back does not put the next look off.
    return since >= removal_look_every || since <= -removal_look_every;
}

void trace_writer::write_or_count(const std::string& line, wall_clock::time_point when) {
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
    const std::string removed = "its file was removed";
    if (removed_) {
        count_lost(1, removed);
        return;
    }
    int e = 0;
    if (!put_whole(out_, text_, e)) {
        count_lost(1, reason_of(e));
        return;
    }
    ++unlooked_;
    // Looked at after the write, once in a while: the lines written since
    // the file was last seen with a name may have gone into it after it
    // lost that name, and reached nobody.
    if (removal_look_due(when)) {
        if (file_removed(out_.fd)) {
            removed_ = true;
            const long gone = unlooked_;
            unlooked_ = 0;
            count_lost(gone, removed);
            return;
        }
        last_look_ = when;
        unlooked_ = 0;
    }
    if (lost_ > 0) pending_ = "trace " + path_ + ": " + std::to_string(lost_) + " lines not written: " + lost_why_;
    lost_ = 0;
}

void trace_writer::count_lost(long lines, const std::string& why) {
    if (lost_ == 0) {
        lost_why_ = why;
        pending_ = "cannot write trace " + path_ + ": " + why;
    }
    if (lost_in_all_ == 0) first_loss_ = why;
    lost_ += lines;
    lost_in_all_ += lines;
}

void trace_writer::on_exchange_started() { in_exchange_ = true; }

void trace_writer::on_exchange(const exchange_record& record) {
    in_exchange_ = false;
    // The line is built in a buffer kept from one exchange to the next.
    line_.clear();
    append_exchange_line(record, line_);
    write_or_count(line_, record.started);
    for (const port_event& e : held_) write_or_count(format_port_line(e), e.at);
    held_.clear();
}

void trace_writer::on_port_event(const port_event& event) {
    if (in_exchange_ && held_.size() < held_events_limit) {
        held_.push_back(event);
        return;
    }
    write_or_count(format_port_line(event), event.at);
}

std::string trace_writer::take_error() {
    std::string e;
    // The swap leaves `pending_` empty, so a message is handed out once.
    e.swap(pending_);
    return e;
}

}  // namespace dorvan
