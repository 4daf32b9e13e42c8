#pragma once
// How the monitor's answers go out on the line: the echo of a received
// character and the layout of a reply, with the faults of fault_switches
// applied. The monitor prints a value on its own line before the prompt
// ("0104" CR LF "?"); an acknowledgement and the error prompt stand alone
// ("OK?", "?").
#include <cstdint>
#include <string>

#include "sim/fault_switches.h"

namespace dorvan {

enum class reply_kind {
    value,  // a word, the fault words, an echoed frame: text, CR LF, "?"
    ack,    // "OK?"
    error,  // "?"
};

struct reply {
    reply_kind kind = reply_kind::error;
    std::string text;  // before the prompt: "0104", "OK", ""
};

// What goes back for one received character (empty without echo).
std::string shape_echo(uint8_t c, const fault_switches& faults);

// The bytes of a reply, the final "?" included and the text after the
// prompt of fault_switches::after_prompt; empty when no reply goes out. `noise` is the state of the garbage generator, advanced per byte.
std::string shape_reply(const reply& r, const fault_switches& faults, uint32_t& noise);

// True for the bytes that the garbage fault mixes in (0x80..0xfe).
inline bool is_garbage_byte(uint8_t c) { return c >= 0x80 && c != 0xff; }

}  // namespace dorvan
