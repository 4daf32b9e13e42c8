#pragma once
// What -p names: a serial device by its path, or a port on a serial device
// server by URL.
//   socket://HOST:PORT    raw TCP; the line settings are the server's
//   rfc2217://HOST:PORT   telnet with the COM port control option (RFC 2217)
// HOST is a name or an address, an IPv6 address in brackets ([::1]); PORT is
// 1 to 65535. The scheme's case does not matter. Anything else with "://" in
// it is refused rather than taken for a file name.
#include <cstdint>
#include <string>

namespace dorvan {

enum class port_kind { device, socket, rfc2217 };

struct port_target {
    port_kind kind = port_kind::device;
    std::string path;   // device: the path as given
    std::string host;   // network: without the brackets
    uint16_t port = 0;  // network
    std::string text;   // as given, for messages
};

// False with a one-line reason naming the target in `error` for a URL that
// cannot be used.
bool parse_port_target(const std::string& target, port_target& out, std::string& error);

// Whether -p (or a setting, or $DORVAN_PORT) names a port that can be used:
// parse_port_target without the target; the option parsers' port check.
bool usable_port(const std::string& port, std::string& error);

}  // namespace dorvan
