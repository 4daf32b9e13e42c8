// What -p names, from arbitrary bytes: no fault; a network target that is
// taken has a usable host (no blank, no control byte, no bracket) and a
// port, and written back as SCHEME://HOST:PORT parses to the same; a
// device is its text unchanged; a refusal quotes nothing raw.
#include <cstdint>
#include <string>

#include "serial/port_url.h"

#include "fuzz_check.h"

using namespace dorvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    port_target t;
    std::string error;
    if (!parse_port_target(text, t, error)) {
        check(!error.empty(), "a refusal without a reason");
        check(printable_message(error), "a refusal quotes a control byte");
        return 0;
    }
    check(t.text == text, "the text as given");
    if (t.kind == port_kind::device) {
        check(t.path == text && text.find("://") == std::string::npos, "a URL taken for a device");
        return 0;
    }
    check(!t.host.empty() && t.port >= 1, "a network target without host or port");
    for (const char c : t.host) {
        const auto u = static_cast<unsigned char>(c);
        check(u > 0x20 && u != 0x7F && c != '[' && c != ']' && c != '/' && c != '@', "a host no resolver takes");
    }
    const bool v6 = t.host.find(':') != std::string::npos;
    const std::string again = std::string(t.kind == port_kind::socket ? "socket" : "rfc2217") + "://" +
                              (v6 ? "[" + t.host + "]" : t.host) + ":" + std::to_string(t.port);
    port_target back;
    check(parse_port_target(again, back, error), "the target written back is refused");
    check(back.kind == t.kind && back.host == t.host && back.port == t.port, "the target written back differs");
    return 0;
}
