#pragma once
// The options of the link to the PCU, the same for the console and for
// `dorvan read`:
//   -p, --port DEVICE|URL   the serial device, or a port on a device server
//       --simulate          the built-in simulated PCU instead
//       --rx-timeout MS     receive time-out for one character, 1 to 600000
//       --exchange-timeout MS  the longest one whole exchange may take,
//                           1 to 12000000 (default 20 receive time-outs)
//       --count-ns N        one count of the pauses in ns, 0 to 1000000000
// Each program's parser hands these names to take_link_option; the help
// texts stay the programs' own.
#include <chrono>
#include <cstdint>
#include <string>

#include "cli/arg_scanner.h"

namespace dorvan {

struct link_options {
    std::string port;         // a device or a server URL; empty: $DORVAN_PORT, else /dev/ttyS0
    bool simulate = false;
    int rx_timeout_ms = 500;
    uint64_t count_ns = 100;  // one count of the busy-waits
    int exchange_timeout_ms = 0;  // 0: 20 receive time-outs
};

// The names take_link_option handles.
bool is_link_option(const std::string& name);

// Whether a port can be used: false with a one-line reason naming it. What
// -p names is known where the ports are, above this layer.
using port_check = bool (*)(const std::string& port, std::string& error);

// Takes the current option (one of is_link_option) into `out`; false with a
// one-line reason for a missing or bad value, an empty port or one that
// `usable_port` refuses, or a value given to --simulate.
bool take_link_option(arg_scanner& sc, link_options& out, port_check usable_port, std::string& error);

// The longest one whole exchange may take: --exchange-timeout, else 20
// receive time-outs.
std::chrono::milliseconds exchange_timeout(const link_options& link);

// The port to open: --port, else $DORVAN_PORT, else /dev/ttyS0.
std::string port_path(const link_options& link);

}  // namespace dorvan
