#pragma once
// An invariant of a fuzz target: when it breaks, say which and abort, so
// libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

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

// The lines of a file as messages that point into it count them, each
// without its LF: line N is lines[N - 1]; a text without LF is one line.
inline std::vector<std::string_view> file_lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0;;) {
        const std::size_t end = bytes.find('\n', at);
        lines.push_back(bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return lines;
}

// The number of lines of a text as its readers count them (a last line
// without its line end counts; an empty text has none).
inline int line_count(std::string_view text) {
    int n = 0;
    for (const char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}

// For LLVMFuzzerInitialize: puts `max_len` ("-max_len=N") before the
// arguments when the command line gives none of its own, so a target's
// inputs reach the size its bounds are about.
inline void default_max_len(int* argc, char*** argv, char* max_len) {
    static std::vector<char*> args;
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, max_len);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

// The fuzzer's bytes read one at a time; past the end each read gives 0
// (take() says false), so a target never reads beyond its input.
struct fuzz_input {
    const uint8_t* p;
    std::size_t left;
    uint8_t byte() {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
    bool take(uint8_t& b) {
        if (left == 0) return false;
        b = byte();
        return true;
    }
};
