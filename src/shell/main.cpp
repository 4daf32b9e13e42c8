// dorvan: the operator's diagnostic console for the PCU.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/screen_check.h"
#include "records/log_file.h"
#include "records/plot_command.h"
#include "serial/termios_port.h"
#include "serial/open_port.h"
#include "serial/port_list.h"
#include "trace/trace_writer.h"
#include "shell/command_loop.h"
#include "shell/options.h"
#include "shell/read_main.h"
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
    // "read" is a subcommand only as the exact first word; any other first
    // word keeps the revision rule ("reader" is revision r).
    if (argc > 1 && std::strcmp(argv[1], "read") == 0)
        return read_main(std::vector<std::string>(argv + 2, argv + argc));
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
    if (opt.list) {
        std::fputs(format_port_list(list_serial_ports("/")).c_str(), stdout);
        return 0;
    }
    if (!opt.directory.empty() && ::chdir(opt.directory.c_str()) != 0)
        return fail("cannot change to directory " + opt.directory + ": " + std::strerror(errno));
    // Tools that run without the terminal and the PCU.
    if (!opt.check_files.empty()) return check_screen_files(opt.check_files, stdout, stderr);
    if (opt.plot) return records::plot_value_log(opt.plot_log, opt.plot_output, error) ? 0 : fail(error);
    std::optional<records::log_directory> log_dir;
    if (!opt.log_dir.empty() && !(log_dir = records::log_directory::open(opt.log_dir, error))) return fail(error);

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
    std::unique_ptr<serial_port> port = open_port(device, line, error);
    if (!port) return fail(error);
    std::unique_ptr<trace_writer> trace;
    if (!opt.trace_file.empty() && !(trace = trace_writer::open(opt.trace_file, error))) return fail(error);

    std::unique_ptr<curses_terminal> term = curses_terminal::open(error);
    if (!term) return fail(error);

    sleeping_pacer pace(opt.count_ns);
    console con(*term);
    session s(con, *port, pace);
    if (trace) {
        s.device.link.observer = trace.get();
        port->set_observer(trace.get());
        s.records.trace = trace.get();
    }
    if (log_dir) s.records.log_dir = &*log_dir;
    const run_end end = run_console(s, opt.revision);

    // Restoring writes the last screen to the normal terminal, so the exit
    // message or the fatal error stays readable there.
    term->restore();
    if (con.terminal_gone()) std::fprintf(stderr, "dorvan: %s\n", end.text.c_str());
    return end.status;
}
