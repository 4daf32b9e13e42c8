#pragma once
// The bytes the operator's terminal sends, read from its file descriptor
// with poll(): the real byte source of the key reader. A hang-up, the end
// of input or a read error (EIO once the terminal is gone) ends the input.
#include "terminal/key_reader.h"

namespace dorvan {

class terminal_input final : public byte_source {
public:
    explicit terminal_input(int fd) : fd_(fd) {}
    int64_t now_ms() override;
    int read(unsigned char* buf, int n, int timeout_ms) override;

private:
    int fd_;
};

}  // namespace dorvan
