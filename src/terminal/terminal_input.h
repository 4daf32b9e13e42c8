#pragma once
// The bytes the operator's terminal sends, read from its file descriptor
// with poll(): the real byte source of the key reader. A hang-up, the end
// of input or a read error (EIO once the terminal is gone) ends the input.
//
// While output to the terminal waits for it to take it (terminal_output.h),
// the same poll also wakes when the terminal can take more, and hands that
// to the watcher, so that a wait for a key also lets the screen catch up.
#include <functional>

#include "terminal/key_reader.h"

namespace dorvan {

struct output_watch {
    int fd = -1;
    std::function<bool()> waiting;    // whether output waits for the terminal
    // The terminal can take more, or (true) has hung up and takes nothing.
    std::function<void(bool hung_up)> writable;
};

class terminal_input final : public byte_source {
public:
    explicit terminal_input(int fd) : fd_(fd) {}
    int64_t now_ms() override;
    int read(unsigned char* buf, int n, int timeout_ms) override;
    void watch_output(output_watch watch) { watch_ = std::move(watch); }

private:
    int fd_;
    output_watch watch_;
};

}  // namespace dorvan
