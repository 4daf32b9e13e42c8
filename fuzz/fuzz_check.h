#pragma once
// An invariant of a fuzz target: when it breaks, say which and abort, so
// libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string_view>

inline void check(bool ok, const char* what = "an invariant of the target") {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A message that quotes outside input holds no control byte of it: no
// escape sequence reaches the terminal, no NUL cuts the message.
inline bool printable_message(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// The number of lines of a text as its readers count them (a last line
// without its line end counts; an empty text has none).
inline int line_count(std::string_view text) {
    int n = 0;
    for (const char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}
