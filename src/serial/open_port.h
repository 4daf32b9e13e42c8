#pragma once
// The port -p names (port_url.h): a termios device by its path, or a port
// on a serial device server by socket:// or rfc2217:// URL.
#include <memory>
#include <string>

#include "serial/port_settings.h"
#include "serial/serial_port.h"

namespace dorvan {

// `target` is a device path or a socket:// or rfc2217:// URL. Null with a
// one-line reason in `error` (naming the device or the URL) when it is a bad
// URL or the port cannot be opened or reached.
std::unique_ptr<serial_port> open_port(const std::string& target, const port_settings& settings, std::string& error);

}  // namespace dorvan
