#pragma once
// The console's view of the simulated monitor without faults, for targets
// that send it bytes: which line each byte makes, and whether the answer to
// a CR is of a documented form and agrees with what this console wrote
// (a read after a write returns it, also through the TMS320 window; the
// echo test answers its line). Aborts through check() when it does not.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "sim/hex_word.h"
#include "sim/tms_window.h"

#include "fuzz_check.h"

namespace monitor_console_detail {

inline bool hex_digits(std::string_view s) {
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

inline bool word4(std::string_view s, uint16_t& out) { return s.size() == 4 && dorvan::parse_hex_word(s, out); }

}  // namespace monitor_console_detail

// The documented forms of an answer to a line (after its CR's echo).
inline bool documented_monitor_form(std::string_view r) {
    using namespace monitor_console_detail;
    if (r == "?" || r == "OK?") return true;
    if (r.size() < 3 || r.substr(r.size() - 3) != "\r\n?") return false;
    const std::string_view body = r.substr(0, r.size() - 3);
    if (body.size() == 4) return hex_digits(body);  // a word
    uint16_t w = 0;
    if (body.size() == 5) return body[0] == '0' && dorvan::parse_hex_word(body.substr(1), w);  // the echo test
    if (body.size() != 19) return false;                                                        // the fault words
    for (size_t i = 0; i < 4; ++i)
        if (!hex_digits(body.substr(i * 5, 4)) || (i < 3 && body[i * 5 + 4] != ' ')) return false;
    return true;
}

struct monitor_console {
    std::map<uint16_t, uint16_t> hc11;  // written by this console
    std::map<uint16_t, uint16_t> tms;
    uint16_t tms_address = 0;
    bool tms_address_known = false;
    // The line as the monitor keeps it: as typed, edits applied. One that
    // grows past 32 characters becomes 33 that make no command, and an
    // erase takes one of them, as it takes a character.
    std::string line;

    // A byte sent that is not a CR: the line as the monitor keeps it.
    void typed(uint8_t c) {
        if (c == '\n') return;
        if (c == 0x08 || c == 0x7F) {
            if (!line.empty()) line.pop_back();
        } else if (line.size() < 32) {
            line += static_cast<char>(c);
        } else {
            line.assign(33, '\0');
        }
    }

    // The answer to the line a CR ended; the next line starts empty.
    void answered(std::string_view reply) {
        using namespace monitor_console_detail;
        check(documented_monitor_form(reply), "an answer not of a documented form");
        uint16_t a = 0, v = 0;
        if (line.size() == 9 && line[0] == 'b' && word4(line.substr(1, 4), a) && word4(line.substr(5), v)) {
            check(reply == "OK?", "a write not acknowledged");
            if (a == dorvan::tms_address_register) {
                tms_address = v;
                tms_address_known = true;
            } else if (a == dorvan::tms_data_register) {
                if (tms_address_known) tms[tms_address] = v;
            } else if (a != dorvan::tms_address_echo) {
                hc11[a] = v;
            }
        } else if (line.size() == 5 && line[0] == '0' && word4(line.substr(1), v)) {
            check(reply == line + "\r\n?", "the echo test not answered with its line");
        } else if (line.size() == 5 && line[0] == 'a' && word4(line.substr(1), a)) {
            check(reply.size() == 7, "a read answered without a word");
            uint16_t got = 0;
            check(dorvan::parse_hex_word(reply.substr(0, 4), got), "a read's word is no word");
            if (const auto p = hc11.find(a); p != hc11.end()) {
                check(got == p->second, "a read after a write is not what was written");
            } else if (a == dorvan::tms_data_register && tms_address_known) {
                if (const auto t = tms.find(tms_address); t != tms.end())
                    check(got == t->second, "a TMS320 word written through the window reads back otherwise");
            } else if (a == dorvan::tms_address_register && tms_address_known) {
                check(got == tms_address, "the TMS320 address handed over reads back otherwise");
            }
        }
        line.clear();
    }
};
