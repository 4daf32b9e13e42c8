// Keys from arbitrary terminal bytes, in arbitrary pieces with the wait for
// the rest running out between some of them: every code is a key code (a
// typed character without a code page 437 byte a code point), the
// code after key_extended is always a second code (0x80 and up, never a
// character the command loop acts on), and nothing stays held once the wait
// has run out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "console/terminal.h"
#include "terminal/key_decoder.h"

#include "fuzz_check.h"

namespace {


void check_codes(std::deque<int>& keys, bool& second_next) {
    for (int k : keys) {
        const bool character = dorvan::is_char_key(k);
        check((k >= 0 && k <= 255) || character, "a key code neither 0..255 nor a typed character");
        if (character) {
            const char32_t cp = dorvan::key_code_point(k);
            check(cp >= 0xA0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF), "a typed character that is none");
            check(!second_next, "a typed character as a second code");
        }
        if (second_next) {
            check(k >= 0x80, "a second code below 0x80");
            second_next = false;
        } else if (k == dorvan::key_extended) {
            second_next = true;
        }
    }
    keys.clear();
}

}  // namespace

// Inputs go up to 12 KiB unless -max_len says otherwise, so a string
// sequence reaches the decoder's 4096-byte bound on what it holds.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static char max_len[] = "-max_len=12288";
    default_max_len(argc, argv, max_len);
    return 0;
}

// The first byte chooses UTF-8; then each piece is a length byte (low four
// bits; the high bit: the wait runs out after the piece) and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1) return 0;
    dorvan::key_decoder decoder((bytes[0] & 1) != 0);
    std::deque<int> keys;
    bool second_next = false;
    size_t i = 1;
    while (i < size) {
        const unsigned header = bytes[i++];
        const size_t n = header & 0x0F;
        for (size_t j = 0; j < n && i < size; ++j) decoder.feed(bytes[i++], keys);
        if (header & 0x80) {
            decoder.expire(keys);
            check(!decoder.pending(), "bytes still held after the wait ran out");
        }
        check_codes(keys, second_next);
    }
    decoder.expire(keys);
    check(!decoder.pending(), "bytes still held at the end");
    check_codes(keys, second_next);
    check(!second_next, "a two-code key without its second code");
    return 0;
}
