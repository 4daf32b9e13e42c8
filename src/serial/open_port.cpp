/*
 * Parses the target before opening anything, so a malformed URL fails without touching a device or
 * the network; either way null comes with error set.
 */
#include "serial/open_port.h"

#include "serial/network_port.h"
#include "serial/port_url.h"
#include "serial/termios_port.h"

namespace dorvan {

std::unique_ptr<serial_port> open_port(const std::string& target, const port_settings& settings, std::string& error) {
    port_target parsed;
    if (!parse_port_target(target, parsed, error)) return nullptr;
    if (parsed.kind == port_kind::device) return termios_port::open(parsed.path, settings, error);
    return network_port::open(parsed, settings, error);
}

}  // namespace dorvan
