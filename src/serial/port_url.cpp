/*
 * Splits a port name into a target by plain text checks: nothing is opened or looked up. The
 * scheme picks the kind, the rest is cut into host and port, and each part must pass its check
 * before the caller's target is written.
 */
#include "serial/port_url.h"

#include <cctype>
#include <charconv>

#include "text/shown_bytes.h"

namespace dorvan {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// At most five digits reach from_chars, so the value cannot overflow and its result needs no
// check; leading zeros pass, "00080" giving 80.
bool parse_port_number(const std::string& text, uint16_t& out) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    unsigned v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    if (v < 1 || v > 65535) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

// The result is built in `r` and moved to `out` only on success, so a refused URL leaves `out` as
// it was; `error` is written only on failure.
bool parse_port_target(const std::string& target, port_target& out, std::string& error) {
    port_target r;
    r.text = target;
    const auto sep = target.find("://");
    if (sep == std::string::npos) {
        r.kind = port_kind::device;
        r.path = target;
        out = std::move(r);
        return true;
    }
    const std::string scheme = lower(target.substr(0, sep));
    auto bad = [&](const std::string& why) {
        error = "bad port URL " + shown_bytes(target) + ": " + why;
        return false;
    };
    if (scheme == "socket") r.kind = port_kind::socket;
    else if (scheme == "rfc2217") r.kind = port_kind::rfc2217;
    else return bad("use socket://HOST:PORT or rfc2217://HOST:PORT");

    const std::string rest = target.substr(sep + 3);
    std::string port_text;
    // For "[::1]:4000", `close` is 4: the host is the 3 characters from 1, "::1", and the port
    // text starts at 6.
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) return bad("']' missing after the IPv6 address");
        r.host = rest.substr(1, close - 1);
        if (close + 1 >= rest.size() || rest[close + 1] != ':') return bad("':PORT' missing");
        port_text = rest.substr(close + 2);
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos) return bad("':PORT' missing");
        r.host = rest.substr(0, colon);
        // The split was at the last colon, so one left in the host means a bare IPv6 address:
        // "::1:80" gives "::1" and is refused.
        if (r.host.find(':') != std::string::npos) return bad("an IPv6 address goes in brackets, as [::1]");
        port_text = rest.substr(colon + 1);
    }
    if (r.host.empty()) return bad("no host");
    for (char c : r.host)
        if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)) || c == '/' ||
            c == '[' || c == ']' || c == '@')
            return bad("'" + shown_bytes(r.host) + "' is not a host name or address");
    if (!parse_port_number(port_text, r.port)) return bad("the port must be a number from 1 to 65535");
    out = std::move(r);
    return true;
}

// True for any text without "://", since a device path is not checked here.
bool usable_port(const std::string& port, std::string& error) {
    port_target target;
    return parse_port_target(port, target, error);
}

}  // namespace dorvan
