// pcu-sim's monitor model from arbitrary console bytes, at times the input
// moves on: every byte is echoed as it came (CR as CR); a CR is answered in
// one of the documented forms; a read of an HC11 word after a write of it
// returns what was written, and a TMS320 word written through the window
// reads back through it. With faults switched on (the first byte), only the
// bound on what comes back holds.
//
// Input: byte 0 chooses the faults; then console bytes, where 0xFF followed
// by a byte moves the clock on by that many tenths of a second.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "sim/hex_word.h"
#include "sim/pcu_model.h"
#include "sim/tms_window.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

bool hex_digits(std::string_view s) {
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The documented forms of an answer to a line.
bool documented_form(std::string_view r) {
    if (r == "?" || r == "OK?") return true;
    if (r.size() < 3 || r.substr(r.size() - 3) != "\r\n?") return false;
    const std::string_view body = r.substr(0, r.size() - 3);
    if (body.size() == 4) return hex_digits(body);                                       // a word
    uint16_t w = 0;
    if (body.size() == 5) return body[0] == '0' && parse_hex_word(body.substr(1), w);  // the echo test, as typed
    if (body.size() != 19) return false;                                                 // the fault words
    for (size_t i = 0; i < 4; ++i)
        if (!hex_digits(body.substr(i * 5, 4)) || (i < 3 && body[i * 5 + 4] != ' ')) return false;
    return true;
}

bool word4(std::string_view s, uint16_t& out) { return s.size() == 4 && parse_hex_word(s, out); }

// What the console has written, as the monitor's commands see it.
struct written {
    std::map<uint16_t, uint16_t> hc11;
    std::map<uint16_t, uint16_t> tms;
    uint16_t tms_address = 0;
    bool tms_address_known = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    pcu_model m;
    const uint8_t f = data[0];
    const bool faulty = f & 1;
    if (faulty) {
        m.faults.no_echo = f & 2;
        m.faults.no_reply = f & 4;
        m.faults.garbage = f & 8;
        m.faults.nul_bytes = f & 16;
        m.faults.long_replies = f & 32;
        m.faults.upper_case = f & 64;
        m.faults.fword_breaks = f & 128;
        m.faults.crlf_flood = (f & 6) == 6;
        m.faults.no_ok = (f & 10) == 10;
        if ((f & 12) == 12) m.faults.after_prompt = "\r\n";
    }

    written w;
    std::string line;  // the line as the console typed it, edits applied; over 32 it is no command
    bool over = false;
    for (size_t i = 1; i < size; ++i) {
        uint8_t c = data[i];
        if (c == 0xFF && i + 1 < size) {
            m.advance(data[++i] / 10.0);
            continue;
        }
        const std::string out = m.feed(c);
        check(out.size() <= 4096, "an answer beyond any bound");
        if (faulty) continue;
        check(!out.empty() && static_cast<uint8_t>(out[0]) == c, "a byte not echoed as it came");
        if (c != '\r') {
            check(out.size() == 1, "bytes beyond the echo before the CR");
            if (c == '\n') continue;
            if (c == 0x08 || c == 0x7F) {
                if (!line.empty()) line.pop_back();
                if (line.empty()) over = false;
            } else if (line.size() < 32 && !over) {
                line += static_cast<char>(c);
            } else {
                over = true;
            }
            continue;
        }
        const std::string_view reply = std::string_view(out).substr(1);
        check(documented_form(reply), "an answer not of a documented form");
        uint16_t a = 0, v = 0;
        if (!over && line.size() == 9 && line[0] == 'b' && word4(line.substr(1, 4), a) && word4(line.substr(5), v)) {
            check(reply == "OK?", "a write not acknowledged");
            if (a == tms_address_register) {
                w.tms_address = v;
                w.tms_address_known = true;
            } else if (a == tms_data_register) {
                if (w.tms_address_known) w.tms[w.tms_address] = v;
            } else if (a != tms_address_echo) {
                w.hc11[a] = v;
            }
        } else if (!over && line.size() == 5 && line[0] == '0' && word4(line.substr(1), v)) {
            check(reply == line + "\r\n?", "the echo test not answered with its line");
        } else if (!over && line.size() == 5 && line[0] == 'a' && word4(line.substr(1), a)) {
            check(reply.size() == 7, "a read answered without a word");
            uint16_t got = 0;
            check(parse_hex_word(reply.substr(0, 4), got), "a read's word is no word");
            if (const auto p = w.hc11.find(a); p != w.hc11.end()) {
                check(got == p->second, "a read after a write is not what was written");
            } else if (a == tms_data_register && w.tms_address_known) {
                if (const auto t = w.tms.find(w.tms_address); t != w.tms.end())
                    check(got == t->second, "a TMS320 word written through the window reads back otherwise");
            } else if (a == tms_address_register && w.tms_address_known) {
                check(got == w.tms_address, "the TMS320 address handed over reads back otherwise");
            }
        }
        line.clear();
        over = false;
    }
    return 0;
}
