/*
 * Turns received characters and finished replies into the bytes for the line, bent by the fault
 * switches. The faults are applied in a fixed order, so they combine: text changes first, then
 * what precedes the text, then stray bytes, and the prompt last. The caller keeps the noise state
 * between replies.
 */
#include "sim/reply_shaping.h"

#include <cctype>

namespace dorvan {
namespace {

// A zero state would stay zero under the shifts, so it is replaced by a fixed seed.
uint32_t next_noise(uint32_t& state) {
    // xorshift32: the same run of garbage for the same run of replies.
    uint32_t x = state ? state : 0x2545f491u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

constexpr int flood_pairs = 12;
constexpr size_t long_reply_chars = 40;
const char* const banner = " -- HC11 monitor 2.1 ready --";

}  // namespace

std::string shape_echo(uint8_t c, const fault_switches& faults) {
    if (faults.silent || faults.no_echo) return {};
    if (faults.upper_case) c = static_cast<uint8_t>(std::toupper(c));
    return std::string(1, static_cast<char>(c));
}

std::string shape_reply(const reply& r, const fault_switches& faults, uint32_t& noise) {
    if (faults.silent || faults.no_reply) return {};

    std::string text = r.text;
    if (faults.long_replies) {
        // "0104" and the 29 characters of the banner make 33, so 7 dots fill it up to 40.
        text += banner;
        while (text.size() < long_reply_chars) text += '.';
    }
    if (faults.upper_case) text = upper(text);

    std::string body;
    if (faults.crlf_flood)
        for (int i = 0; i < flood_pairs; ++i) body += "\r\n";
    if (faults.nul_bytes) body += '\0';
    body += text;
    if (r.kind == reply_kind::value) body += "\r\n";

    if (faults.garbage) {
        // One stray byte first, then after about every fourth character.
        std::string mixed(1, static_cast<char>(0x80 + next_noise(noise) % 0x7f));
        for (char c : body) {
            mixed += c;
            if (next_noise(noise) % 4 == 0) mixed += static_cast<char>(0x80 + next_noise(noise) % 0x7f);
        }
        body = std::move(mixed);
    }
    // Added after the mixing and the upper-casing, so the prompt and the text after it go out
    // unaltered.
    return body + '?' + faults.after_prompt;
}

}  // namespace dorvan
