#pragma once
// Faults the simulated PCU can be told to show, each one a way a real line
// or monitor misbehaves. All off by default.
#include <string>

namespace dorvan {

struct fault_switches {
    bool operator==(const fault_switches&) const = default;

    bool no_echo = false;       // commands are not echoed; replies still come
    bool no_reply = false;      // echo only: a command gets no reply
    bool silent = false;        // nothing at all comes back
    int slow_char_ms = 0;       // each character sent back waits this long first (host)
    bool garbage = false;       // stray high-bit bytes mixed into replies
    bool nul_bytes = false;     // a NUL byte leads every reply
    bool long_replies = false;  // more than 30 characters before the prompt
    bool upper_case = false;    // echo and replies in upper case ("00FF?")
    bool no_ok = false;         // a TMS320 address hand-over is answered "?" only
    bool fword_breaks = false;  // CR LF between the four fault words
    bool crlf_flood = false;    // a run of CR LF pairs before every reply
    std::string after_prompt{};  // sent after every reply's '?' (" ", "\r\n"), as some monitors do
};

}  // namespace dorvan
