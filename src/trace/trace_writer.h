#pragma once
// The protocol trace as a file: every record becomes its line
// (protocol_trace.h), appended and handed to the system at once with its
// line break, so a crash or a pulled plug loses no line that was complete.
//
// The file is opened for appending (an earlier trace is kept and goes on)
// and created if missing, never through a symbolic link. A line that cannot
// be written (disk full, file system gone) does not stop the link: the
// writer keeps the reason for the caller to show, once for each run of
// failures, and tries again with the next line.
#include <memory>
#include <string>

#include "serial/link_observer.h"

namespace dorvan {

class trace_writer final : public link_observer {
public:
    // Null with "cannot open trace FILE: reason" in `error`.
    static std::unique_ptr<trace_writer> open(const std::string& path, std::string& error);
    ~trace_writer() override;
    trace_writer(const trace_writer&) = delete;
    trace_writer& operator=(const trace_writer&) = delete;

    void on_exchange(const exchange_record& record) override;
    void on_port_event(const port_event& event) override;

    // Appends one line and its line break. False with the reason.
    bool append_line(const std::string& line, std::string& error);

    // "cannot write trace FILE: reason" when a write has failed since the
    // last call and after one that succeeded; empty otherwise.
    std::string take_error();

    const std::string& path() const { return path_; }

private:
    trace_writer(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    void write_or_keep(const std::string& line);

    std::string path_;
    int fd_ = -1;
    bool failing_ = false;   // the last write failed
    std::string pending_;    // a failure not yet taken
};

}  // namespace dorvan
