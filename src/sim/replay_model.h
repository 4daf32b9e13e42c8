#pragma once
// The simulated PCU as a protocol trace recorded it: pcu-sim --replay. Like
// pcu_model a pure model, bytes in and bytes out, but every byte out comes
// with the time it may go, as data; no clock is read here.
//
// A line is every byte received up to and including CR. When the CR comes,
// the line is matched with the next recorded exchange whose command is the
// same, searching in recording order from just after the exchange answered
// last and wrapping around at the end, and it is answered as that exchange
// was: its CR echo, then its reply byte for byte. The next search starts
// after it. So a console on the screen that was recorded steps through the
// recording exchange by exchange, and the values on its screen change
// together, as they were seen; a TMS320 read finds the value that followed
// its own hand-over. A console on another screen still moves forward
// through the recording, skipping what it does not ask for. Wrapping keeps
// a finite recording answering a console that polls for ever, and finds a
// command whose last appearance lies behind.
//
// Before the CR, each character is echoed as the exchange it would match
// now (the next one whose command starts with the line so far) echoed it:
// the byte that came, a wrong byte as it came, nothing where the echo was
// missing. A character the recording's port never sent, and any line the
// recording never saw, is echoed as sent; a command the recording never
// saw is answered with the prompt "?" alone.
//
// Pace: the recorded echo and reply times, divided by `speed`. Each echo
// goes its exchange's echo time / characters after its character came (no
// delay where echoes were missing: the time then was the console's own
// time-outs, which the console spends again); a reply that came complete
// is spread evenly over its reply time after the CR echo, the bytes of a
// reply that failed go at once and the console waits out the rest itself.
// The time between exchanges is the console's own work and pauses, which it
// spends again; nothing here holds it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "serial/link_observer.h"
#include "sim/timed_byte.h"

namespace dorvan::sim {

class replay_model {
public:
    // `recording`: the exchanges of a trace in the order recorded.
    // `speed`: > 0; 2 plays twice as fast.
    replay_model(std::vector<exchange_record> recording, double speed);

    // The bytes sent back for one byte received at time `t` (seconds), each
    // with the time it may go out, in order.
    std::vector<timed_byte> feed(uint8_t c, double t);

    // Forgets a half-received command line (the line dropped and came back).
    void reset_line() {
        line_.clear();
        overlong_ = false;
    }

    // Commands answered (one per CR received).
    uint64_t exchanges() const { return exchanges_; }
    // The recorded exchange where the next search starts.
    size_t next_index() const { return next_; }
    size_t size() const { return recording_.size(); }

private:
    static constexpr size_t no_match = static_cast<size_t>(-1);

    using index = std::map<std::string, std::vector<size_t>, std::less<>>;
    // The next exchange at or after next_ (wrapping) under `key`.
    size_t find(const index& in, std::string_view key) const;
    double echo_delay(const exchange_record& r) const;

    std::vector<exchange_record> recording_;
    double speed_;
    // Where each command occurs, and each start of one short of its end.
    index by_command_, by_start_;
    size_t longest_ = 0;
    size_t next_ = 0;
    std::string line_;
    bool overlong_ = false;  // longer than any recorded command: matches none
    uint64_t exchanges_ = 0;
};

}  // namespace dorvan::sim
