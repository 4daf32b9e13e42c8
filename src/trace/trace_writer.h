#pragma once
// The protocol trace as a file: every record becomes its line
// (protocol_trace.h), appended and handed to the system at once with its
// line break, so a crash or a pulled plug loses no line that was complete.
//
// The file is opened for appending (an earlier trace is kept and goes on)
// and created if missing, never through a symbolic link; it may be a named
// pipe that someone reads, or /dev/null, but no other device and never the
// PCU's port (outfile/output_target.h).
//
// Writing never waits and never leaves part of a line (outfile/whole_write.h):
// a line the file cannot take at once (disk full, a pipe nobody drains, a
// reader gone) is not written and counted, and the link goes on. A trace
// whose file was removed (no name left in the file system) stops: what
// would go in is counted as not written. Whether it still has a name is
// looked at after a line once in 250 ms of the lines' own times (a system
// call saved on most lines); the lines written since the last look that
// found the name count as not written too, as they may have gone into the
// removed file. The writer
// keeps the reason for the caller to show, once for each run of failures;
// when lines go in again, the trace gets a note "# N lines not written:
// REASON" where they are missing, and the caller is told the count.
//
// Lines are in time order: a port event that comes while an exchange is
// under way (the port lost and opened again while waiting for a reply) is
// written after that exchange's line, which carries the exchange's start.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outfile/whole_write.h"
#include "serial/link_observer.h"

namespace dorvan {

class trace_writer final : public link_observer {
public:
    // Null with "cannot open trace FILE: reason" in `error`. `port_device`:
    // the PCU port's path when it is a local device, else empty.
    static std::unique_ptr<trace_writer> open(const std::string& path, const std::string& port_device,
                                              std::string& error);
    ~trace_writer() override;
    trace_writer(const trace_writer&) = delete;
    trace_writer& operator=(const trace_writer&) = delete;

    void on_exchange_started() override;
    void on_exchange(const exchange_record& record) override;
    void on_port_event(const port_event& event) override;

    // Appends one line and its line break, whole or not at all. False with
    // the reason.
    bool append_line(const std::string& line, std::string& error);

    // What the operator is to be told since the last call: "cannot write
    // trace FILE: reason" when a run of failures began, "trace FILE: N lines
    // not written: reason" when it ended; empty otherwise.
    std::string take_error();

    const std::string& path() const { return path_; }
    // Lines not written in the current run of failures.
    long lines_lost() const { return lost_; }
    // Lines not written in the whole trace, and the reason of the first of
    // them ("" while every line went in): whether the trace is complete.
    long lines_lost_in_all() const { return lost_in_all_; }
    const std::string& first_loss() const { return first_loss_; }

private:
    trace_writer(std::string path, int fd) : path_(std::move(path)) { out_.fd = fd; }
    // `when`: the time the line carries, by which the file is looked at now
    // and then (removal_look_due).
    void write_or_count(const std::string& line, wall_clock::time_point when);
    bool removal_look_due(wall_clock::time_point when) const;
    void count_lost(long lines, const std::string& why);

    std::string path_;
    whole_output out_;
    long lost_ = 0;           // lines not written since the last that was
    std::string lost_why_;    // the reason of the first of them
    long lost_in_all_ = 0;    // lines not written since the trace was opened
    std::string first_loss_;  // the reason of the first of them
    bool removed_ = false;    // the file has no name left: the trace stopped
    std::optional<wall_clock::time_point> last_look_;  // when the file was last seen with a name
    long unlooked_ = 0;       // lines written since
    std::string pending_;     // what the operator has not been told yet
    bool in_exchange_ = false;
    std::vector<port_event> held_;  // events during the exchange under way
    std::string line_;  // the exchange line being written, kept for the next
    std::string text_;  // the line with its break, kept for the next
};

}  // namespace dorvan
