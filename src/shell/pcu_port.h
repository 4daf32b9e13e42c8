#pragma once
// The PCU's port as the console and `dorvan read` open it: the simulated PCU
// on a pseudo-terminal (--simulate), or the device or URL that --port,
// $DORVAN_PORT or the default names, with the receive time-out given.
#include <memory>
#include <string>

#include "serial/serial_port.h"
#include "sim/pty_host.h"

namespace dorvan {

struct pcu_port {
    std::unique_ptr<pty_host> simulator;  // with --simulate
    std::unique_ptr<serial_port> port;
    std::string device;  // the local device's path; empty for a network port
    // What the open has to tell on stderr (a device server that refused the
    // line settings or set others); the slot is told it too, at the first
    // exchange.
    std::string notice;
};

// False with a one-line reason in `error`. A simulator's thread takes no
// signals. The port is opened with the caller's signals as they are, so a
// signal that ends the program ends it also while a server is connected to
// and negotiated with.
// Whether $DORVAN_PORT, when the run takes its port from it (no --port, no
// --simulate), names a port that can be used: false with "$DORVAN_PORT: "
// and the reason, a bad setting as a bad -p is.
bool env_port_usable(const std::string& port_option, bool simulate, std::string& error);

bool open_pcu_port(const std::string& device, bool simulate, int rx_timeout_ms, pcu_port& out, std::string& error);

}  // namespace dorvan
