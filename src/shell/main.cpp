// dorvan: the operator's diagnostic console for the PCU.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "serial/termios_port.h"
#include "shell/command_loop.h"
#include "shell/options.h"
#include "sim/pty_host.h"
#include "terminal/curses_terminal.h"
#include "terminal/terminal_restore.h"

namespace {

constexpr int status_unusable = 1;
constexpr int status_bad_usage = 2;

int fail(const std::string& line) {
    std::fprintf(stderr, "dorvan: %s\n", line.c_str());
    return status_unusable;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dorvan;
    options opt;
    std::string error;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
        std::fprintf(stderr, "dorvan: %s\n%s", error.c_str(), usage_text);
        return status_bad_usage;
    }
    if (opt.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("dorvan %s\n", DORVAN_VERSION);
        return 0;
    }
    if (!opt.directory.empty() && ::chdir(opt.directory.c_str()) != 0)
        return fail("cannot change to directory " + opt.directory + ": " + std::strerror(errno));

    // The simulated PCU answers on a pseudo-terminal, which the console then
    // opens like any serial device.
    std::unique_ptr<sim::pty_host> simulator;
    std::string device = port_path(opt);
    if (opt.simulate) {
        // The simulator's thread takes no signals: their handlers run in
        // this thread, never while it is halfway through drawing.
        terminal_restore::block_signals_in_new_threads no_signals;
        simulator = sim::pty_host::start(sim::host_options{}, error);
        if (!simulator) return fail("cannot start the simulated PCU: " + error);
        device = simulator->slave_path();
    }
    port_settings line;
    line.rx_timeout_ms = opt.rx_timeout_ms;
    // A transmitter takes a character in about a millisecond; one that has
    // not within the receive time-out is not draining.
    line.tx_timeout_ms = opt.rx_timeout_ms;
    std::unique_ptr<termios_port> port = termios_port::open(device, line, error);
    if (!port) return fail(error);

    std::unique_ptr<curses_terminal> term = curses_terminal::open(error);
    if (!term) return fail(error);

    sleeping_pacer pace(opt.count_ns);
    console con(*term);
    session s(con, *port, pace);
    const run_end end = run_console(s, opt.revision);

    // Restoring writes the last screen to the normal terminal, so the exit
    // message or the fatal error stays readable there.
    term->restore();
    if (con.terminal_gone()) std::fprintf(stderr, "dorvan: %s\n", end.text.c_str());
    return end.status;
}
