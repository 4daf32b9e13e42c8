#pragma once
// Runs the simulated PCU on a pseudo-terminal: the console opens the slave
// side (slave_path(), or the symbolic link host_options::link_path) like any
// serial device, and a background thread answers on the master side. The
// thread sleeps in poll() when there is nothing to do; it never spins, also
// while the slave side is closed, because the host keeps a descriptor of the
// slave open itself (never read: the bytes on it are the console's).
//
// The device can go away and come back: disconnect() closes the master, so
// the console's port sees a hang-up, and removes the link; reconnect() makes
// a new pseudo-terminal and points the link at it. The timed options of
// host_options do the same by themselves.
//
// With a replay file the device answers as that protocol trace recorded
// (replay_model.h) instead of as the monitor model; values cannot be
// pinned then, and of the faults only the slow-character delay applies.
// Played once, the replay ends at the end of the recording: finished_fd()
// becomes readable when the last reply has gone out and the console has
// either sent its next byte or had replay_linger_s to read it (closing the
// master at once would throw away what the console has not read yet).
//
// Every member function may be called from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "serial/link_observer.h"
#include "sim/fault_switches.h"
#include "sim/pcu_model.h"
#include "sim/pcu_values.h"
#include "sim/replay_model.h"

namespace dorvan {

struct host_options {
    bool paced = false;               // deliver characters at 9600 baud, 10 bits each
    std::string link_path;            // when set, a symbolic link kept pointing at the slave
    fault_switches faults;            // faults in force from the start
    std::string values_file;          // pinned values, one setting per line (pcu_values.h)
    std::vector<std::string> settings;  // more settings ("hc11 0104=00ff"), after the file
    double drop_after_s = 0;          // > 0: the device goes away after being up this long
    double back_after_s = 0;          // > 0: it comes back after being away this long
    std::string replay_file;          // when set, answer as this protocol trace recorded
    double replay_speed = 1.0;        // > 0: the replay's pace, 2 = twice as fast
    bool replay_once = false;         // end at the end of the recording instead of wrapping
};

// How long the last reply of a replay played once is left to be read.
constexpr double replay_linger_s = 1.0;

// What a host starts from, read from the files its options name: the pinned
// values (the values file, then the settings) and the replay's exchanges.
struct host_inputs {
    std::vector<value_setting> values;
    replay_recording recording;
};

// False with a reason in `error` when a setting or the values file is bad,
// or the replay file cannot be read or holds no exchange (both files are
// read as infile/whole_file.h says). It makes nothing, so it may be cut short by
// any signal.
bool load_host_inputs(const host_options& options, host_inputs& out, std::string& error);

struct host_stats {
    uint64_t exchanges = 0;    // commands the monitor executed
    uint64_t bytes_in = 0;     // bytes read from the console
    uint64_t bytes_out = 0;    // bytes written to the console
    uint64_t disconnects = 0;  // times the device went away
};

class pty_host {
public:
    // Null with a reason in `error` when the inputs cannot be loaded (above),
    // no pseudo-terminal can be made or the link cannot be placed.
    static std::unique_ptr<pty_host> start(const host_options& options, std::string& error);
    // The same from inputs loaded already.
    static std::unique_ptr<pty_host> start(const host_options& options, host_inputs inputs, std::string& error);
    ~pty_host();  // stops the thread, closes the master, removes the link
    pty_host(const pty_host&) = delete;
    pty_host& operator=(const pty_host&) = delete;

    // The slave of the current pseudo-terminal (while away: the last one).
    std::string slave_path() const;
    bool connected() const;

    // Both return once done. reconnect() also works while connected (a new
    // pseudo-terminal replaces the old one); false with a reason on failure.
    void disconnect();
    bool reconnect(std::string& error);

    void set_faults(const fault_switches& faults);
    fault_switches faults() const;
    // Pins one value, as a line of a values file (not in a replay).
    bool apply_setting(std::string_view setting, std::string& error);

    host_stats stats() const;
    // The exchanges of the replayed recording; 0 without a replay.
    size_t recorded_exchanges() const;
    // Played once: a descriptor that becomes readable when the replay has
    // ended (see above); -1 otherwise. Owned by the host.
    int finished_fd() const;

private:
    struct impl;
    explicit pty_host(std::unique_ptr<impl> p);
    std::unique_ptr<impl> impl_;
};

}  // namespace dorvan
