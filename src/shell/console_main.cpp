#include "shell/console_main.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "display/screen_check.h"
#include "records/log_file.h"
#include "records/plot_command.h"
#include "shell/command_loop.h"
#include "shell/console_title.h"
#include "shell/pcu_port.h"
#include "terminal/curses_terminal.h"
#include "terminal/terminal_restore.h"
#include "trace/trace_writer.h"

namespace dorvan {

namespace {

constexpr int status_unusable = 1;
constexpr std::chrono::milliseconds refresh_interval{50};

int fail(const std::string& line) {
    std::fprintf(stderr, "dorvan: %s\n", line.c_str());
    return status_unusable;
}

}  // namespace

int console_main(const options& opt) {
    std::string error;
    if (!opt.directory.empty() && ::chdir(opt.directory.c_str()) != 0)
        return fail("cannot change to directory " + opt.directory + ": " + std::strerror(errno));
    // Tools that run without the terminal and the PCU.
    if (!opt.check_files.empty()) return check_screen_files(opt.check_files, stdout, stderr);
    if (opt.plot) return records::plot_value_log(opt.plot_log, opt.plot_output, error) ? 0 : fail(error);
    std::optional<records::log_directory> log_dir;
    if (!opt.log_dir.empty() && !(log_dir = records::log_directory::open(opt.log_dir, error))) return fail(error);

    pcu_port pcu;
    {
        // A simulator's thread takes no signals: their handlers run in this
        // thread, never while it is halfway through drawing.
        terminal_restore::block_signals_in_new_threads no_signals;
        if (!open_pcu_port(port_path(opt), opt.simulate, opt.rx_timeout_ms, pcu, error)) return fail(error);
    }
    serial_port* port = pcu.port.get();
    std::unique_ptr<trace_writer> trace;
    if (!opt.trace_file.empty() && !(trace = trace_writer::open(opt.trace_file, error))) return fail(error);

    std::unique_ptr<curses_terminal> term = curses_terminal::open(error);
    if (!term) return fail(error);
    term->set_title(console_title(opt));

    console con(*term);
    // Values reach the terminal at most refresh_interval apart while they are
    // polled: the eye sees no difference, the machine a third fewer writes.
    // What is printed reaches it within the interval also while the port or
    // a pause is waited on: their waits wake for the refresh.
    con.set_refresh_interval(refresh_interval);
    sleeping_pacer pace(opt.count_ns, &con.refresh_hook());
    port->set_wait_hook(&con.refresh_hook());
    session s(con, *port, pace);
    if (trace) {
        s.device.link.observer = trace.get();
        port->set_observer(trace.get());
        s.records.trace = trace.get();
    }
    if (log_dir) s.records.log_dir = &*log_dir;
    const run_end end = run_console(s, opt.revision);
    port->set_wait_hook(nullptr);

    // Restoring writes the last screen to the normal terminal, so the exit
    // message or the fatal error stays readable there.
    con.flush();
    term->restore();
    if (con.terminal_gone()) std::fprintf(stderr, "dorvan: %s\n", end.text.c_str());
    return end.status;
}

}  // namespace dorvan
