#include "shell/pcu_port.h"

#include <cstdlib>

#include "serial/network_port.h"
#include "serial/open_port.h"
#include "terminal/terminal_restore.h"
#include "serial/port_url.h"

namespace dorvan {

bool env_port_usable(const std::string& port_option, bool simulate, std::string& error) {
    if (simulate || !port_option.empty()) return true;
    const char* env = std::getenv("DORVAN_PORT");
    if (env == nullptr || env[0] == '\0') return true;
    if (usable_port(env, error)) return true;
    error = "$DORVAN_PORT: " + error;
    return false;
}

bool open_pcu_port(const std::string& device, bool simulate, int rx_timeout_ms, pcu_port& out, std::string& error) {
    std::string path = device;
    if (simulate) {
        // The simulated PCU answers on a pseudo-terminal, which is then
        // opened like any serial device.
        {
            // Its thread takes no signals: their handlers run in the caller's.
            const block_signals_in_new_threads no_signals;
            out.simulator = pty_host::start(host_options{}, error);
        }
        if (!out.simulator) {
            error = "cannot start the simulated PCU: " + error;
            return false;
        }
        path = out.simulator->slave_path();
    }
    port_settings line;
    line.rx_timeout_ms = rx_timeout_ms;
    // A transmitter takes a character in about a millisecond; one that has
    // not within the receive time-out is not draining.
    line.tx_timeout_ms = rx_timeout_ms;
    out.port = open_port(path, line, error);
    if (!out.port) return false;
    port_target target;
    std::string ignored;
    if (parse_port_target(path, target, ignored) && target.kind == port_kind::device) out.device = path;
    if (const auto* net = dynamic_cast<const network_port*>(out.port.get()); net != nullptr && net->telnet())
        out.notice = line_notice(path, line_confirmed(*net->telnet()));
    return true;
}

}  // namespace dorvan
