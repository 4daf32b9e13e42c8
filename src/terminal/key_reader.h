#pragma once
// Key codes from a source of bytes: the key decoder with the waits around
// it. A wait for a key ends when a key is complete, at the caller's limit,
// or when the input has ended. After ESC (or any incomplete sequence or
// character) the rest is waited for at most escape_wait_ms from the last
// byte, however the caller's limit stands; a key test (limit 0) that finds
// a sequence incomplete returns no key, and a later call completes it or,
// once that time has passed, ends it. Keys decoded together are delivered
// one per call.
#include <cstdint>
#include <deque>
#include <functional>

#include "terminal/key_decoder.h"

namespace dorvan {

// The rest of an escape sequence may come this long after its last byte: a
// slow remote login can part ESC from the rest by tens of milliseconds.
constexpr int escape_wait_ms = 300;

// Where the bytes come from: the terminal's input, or a script in tests.
class byte_source {
public:
    static constexpr int interrupted = -1;  // a signal cut the wait short
    static constexpr int ended = -2;        // no input will come again

    virtual ~byte_source() = default;
    // Milliseconds on a steady clock.
    virtual int64_t now_ms() = 0;
    // Waits at most timeout_ms (negative: without limit) for input and
    // reads up to n bytes into buf: the number read, 0 when none came in
    // time, interrupted or ended.
    virtual int read(unsigned char* buf, int n, int timeout_ms) = 0;
};

class key_reader {
public:
    key_reader(byte_source& source, bool utf8, int wait_ms = escape_wait_ms)
        : source_(source), decoder_(utf8), wait_ms_(wait_ms) {}

    // The next key code within timeout_ms (negative: without limit); no_key
    // when none came in time; terminal_lost once the input has ended.
    int next(int timeout_ms);

    // Whether no key and no part of a sequence waits here to be given.
    bool holds_nothing() const { return keys_.empty() && !decoder_.pending() && !ended_; }

    // Called when a wait was interrupted by a signal, before it goes on.
    std::function<void()> on_interrupt;

private:
    // One read of at most wait_ms, fed to the decoder; the read's result.
    int take(int wait_ms);

    byte_source& source_;
    key_decoder decoder_;
    int wait_ms_;
    std::deque<int> keys_;
    int64_t rest_until_ = 0;  // when an incomplete sequence ends
    bool ended_ = false;
};

}  // namespace dorvan
