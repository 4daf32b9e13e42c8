#pragma once
// Results written to a stream as text lines, plain or JSON Lines, each line
// flushed as soon as it is written so a pipe's reader sees it at once.
#include <cstdio>

#include "script/read_round.h"

namespace dorvan {

class line_sink final : public result_sink {
public:
    // `judged`: limits are in use (read_output.h).
    line_sink(std::FILE* out, bool json, bool judged = false) : out_(out), json_(json), judged_(judged) {}
    // False once a line could not be written whole; error() is then its errno.
    bool put(const read_result& result) override;
    int error() const { return error_; }

private:
    std::FILE* out_;
    bool json_;
    bool judged_;
    int error_ = 0;
};

}  // namespace dorvan
