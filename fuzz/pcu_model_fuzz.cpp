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
#include <string>
#include <string_view>

#include "sim/pcu_model.h"

#include "fuzz_check.h"
#include "monitor_console.h"

using namespace dorvan;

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

    monitor_console console;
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
            console.typed(c);
            continue;
        }
        console.answered(std::string_view(out).substr(1));
    }
    return 0;
}
