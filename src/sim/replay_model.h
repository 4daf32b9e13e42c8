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
// Played once instead (`wraps` false), the recording ends after its last
// exchange has been answered, or when a command comes whose only match lies
// behind: from then on played_through() is true and nothing more is
// answered, not even an echo.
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
//
// The index costs memory in proportion to the recording: each distinct
// command is kept once, the line so far narrows a range of them in byte
// order, and the exchanges of a range of several are merged once, when it
// is first asked for (a range is a branch of the commands' prefix tree, so
// an exchange is in as many as its command has branches).
//
// The recording itself is held compactly (replay_recording): what a replay
// needs of each exchange in a small fixed record, and the bytes of every
// command, echo and reply in one buffer, so a long trace costs less than
// its own text.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/link_records.h"
#include "sim/timed_byte.h"

namespace dorvan {

// The exchanges of a trace as a replay needs them, in the order recorded.
class replay_recording {
public:
    void add(const exchange_record& r);
    size_t size() const { return exchanges_.size(); }
    bool empty() const { return exchanges_.empty(); }
    // Gives back what the buffers reserved beyond their contents.
    void shrink_to_fit();

private:
    friend class replay_model;
    struct exchange {
        size_t at = 0;               // its command in bytes_, then its echoes, then its reply
        uint32_t command_size = 0;
        uint32_t echo_count = 0;     // two bytes each: the echo_state, the byte received
        uint32_t reply_size = 0;
        bool every_echo_came = false;  // none missing or not sent
        exchange_result result = exchange_result::complete;
        int64_t echo_us = 0;
        int64_t reply_us = 0;
    };
    std::string_view command(size_t k) const;
    std::string_view reply(size_t k) const;
    echo_state echo_state_of(size_t k, size_t i) const;
    uint8_t echo_byte(size_t k, size_t i) const;

    std::vector<exchange> exchanges_;
    std::vector<char> bytes_;
};

class replay_model {
public:
    // `recording`: the exchanges of a trace in the order recorded.
    // `speed`: > 0; 2 plays twice as fast. `wraps`: false to play it once.
    replay_model(replay_recording recording, double speed, bool wraps = true);
    replay_model(const std::vector<exchange_record>& recording, double speed, bool wraps = true);

    // Appends to `out` the bytes sent back for one byte received at time `t`
    // (seconds), each with the time it may go out, in order.
    void feed(uint8_t c, double t, std::vector<timed_byte>& out);
    // The same, returned.
    std::vector<timed_byte> feed(uint8_t c, double t);

    // Forgets a half-received command line (the line dropped and came back).
    void reset_line();

    // Commands answered (one per CR received).
    uint64_t exchanges() const { return exchanges_; }
    // The recorded exchange where the next search starts.
    size_t next_index() const { return next_; }
    size_t size() const { return recording_.size(); }
    // Played once: the recording is over.
    bool played_through() const { return played_through_; }

private:
    static constexpr size_t no_match = static_cast<size_t>(-1);
    // Played once: every match lies behind the exchange answered last.
    static constexpr size_t only_behind = no_match - 1;

    // The next exchange at or after next_ (wrapping, when it wraps) among
    // those of the distinct commands [first, last).
    size_t find(size_t first, size_t last);
    const std::vector<size_t>& exchanges_of(size_t first, size_t last);
    // Narrows the line's range of commands by its next byte.
    void narrow(uint8_t c);

    // The wait before each echo of exchange k.
    double echo_delay(size_t k) const;
    std::string_view command(size_t distinct) const { return recording_.command(occurrences_[distinct].front()); }

    replay_recording recording_;
    double speed_;
    bool wraps_;
    // The distinct commands in byte order (each named by its exchanges),
    // and where each occurs, ascending.
    std::vector<std::vector<size_t>> occurrences_;
    // The exchanges of the ranges of several commands asked for so far.
    std::map<std::pair<size_t, size_t>, std::vector<size_t>> merged_;
    // The line so far: its length, and the commands that start with it.
    size_t line_length_ = 0;
    size_t first_ = 0, last_ = 0;
    size_t next_ = 0;
    bool played_through_ = false;
    uint64_t exchanges_ = 0;
};

}  // namespace dorvan
