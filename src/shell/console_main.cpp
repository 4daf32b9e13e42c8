#include "shell/console_main.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/screen_check.h"
#include "display/screen_text.h"
#include "publish/broker_publisher.h"
#include "records/log_file.h"
#include "records/plot_command.h"
#include "shell/command_loop.h"
#include "shell/file_places.h"
#include "shell/limits_check.h"
#include "shell/output_signals.h"
#include "shell/console_title.h"
#include "shell/pcu_port.h"
#include "shell/screen_limits.h"
#include "shell/publish_signals.h"
#include "terminal/curses_terminal.h"
#include "trace/trace_writer.h"

namespace dorvan {

namespace {

constexpr int status_unusable = 1;
constexpr int status_bad_usage = 2;
constexpr std::chrono::milliseconds refresh_interval{100};

int fail(const std::string& line) {
    std::fprintf(stderr, "dorvan: %s\n", line.c_str());
    return status_unusable;
}

// The first screen's limits, before the terminal is taken: a limits file
// with problems (or one named that cannot be read) keeps the program from
// starting, each problem told on stderr. A first screen that cannot be
// opened is the screen load's to tell.
bool first_limits_sound(const options& opt, const std::vector<std::string>& screen_dirs) {
    std::string name = "dash_d.scn";
    name[name.find('.') - 1] = opt.revision;
    std::string ignored;
    const std::optional<found_screen> found = find_screen_text(name, screen_dirs, ignored);
    if (!found && opt.limits_file.empty()) return true;
    screen_limits lim;
    lim.named = opt.limits_file;
    std::vector<std::string> problems;
    const screen_definition def = found ? parse_screen(found->text) : screen_definition{};
    if (load_screen_limits(lim, found ? found->path : name, def, problems)) return true;
    for (const std::string& p : problems) std::fprintf(stderr, "dorvan: %s\n", p.c_str());
    return false;
}

}  // namespace

int console_main(const options& opt) {
    std::string error;
    const std::vector<std::string> screen_dirs = screen_search_dirs(this_program_places());
    if (!opt.directory.empty() && ::chdir(opt.directory.c_str()) != 0)
        return fail("cannot change to directory " + opt.directory + ": " + std::strerror(errno));
    // Tools that run without the terminal and the PCU.
    if (!opt.check_files.empty()) {
        const int screens = check_screen_files(opt.check_files, screen_dirs, stdout, stderr);
        const int limits = check_limits_beside(opt.check_files, screen_dirs, stdout, stderr);
        return screens > limits ? screens : limits;
    }
    if (opt.plot) {
        std::vector<std::string> warnings;
        const bool drawn =
            plot_value_log({opt.plot_log, opt.plot_output, opt.plot_from, opt.plot_to, opt.limits_file, screen_dirs},
                           error, warnings);
        for (const std::string& w : warnings) std::fprintf(stderr, "dorvan: warning: %s\n", w.c_str());
        return drawn ? 0 : fail(error);
    }
    if (!first_limits_sound(opt, screen_dirs)) return status_bad_usage;
    if (!env_port_usable(opt.link.port, opt.link.simulate, error)) {
        fail(error);
        return status_bad_usage;
    }
    publish_settings publish;
    if (!prepare_publish(opt.publish, std::getenv("DORVAN_MQTT_PASSWORD"), publish, error)) {
        fail(error);
        return status_bad_usage;
    }
    if (!publish.warning.empty()) std::fprintf(stderr, "dorvan: warning: %s\n", publish.warning.c_str());
    ignore_output_signals();
    std::optional<log_directory> log_dir;
    if (!opt.log_dir.empty() && !(log_dir = log_directory::open(opt.log_dir, error))) return fail(error);

    pcu_port pcu;
    if (!open_pcu_port(port_path(opt.link), opt.link.simulate, opt.link.rx_timeout_ms, pcu, error)) return fail(error);
    serial_port* port = pcu.port.get();
    if (!pcu.notice.empty()) std::fprintf(stderr, "dorvan: %s\n", pcu.notice.c_str());
    std::unique_ptr<trace_writer> trace;
    if (!opt.trace_file.empty() && !(trace = trace_writer::open(opt.trace_file, pcu.device, error))) return fail(error);

    std::unique_ptr<sweep_publisher> publisher;
    if (!publish.target.host.empty() && !(publisher = start_broker_publisher(publish, error))) return fail(error);
    // Before the terminal's handlers, which pass these signals on to it.
    std::unique_ptr<publish_signals> publish_ending;
    if (publisher) publish_ending = publish_signals::install(*publisher, publish_exit_grace);

    std::unique_ptr<curses_terminal> term = curses_terminal::open(error);
    if (!term) return fail(error);
    term->set_title(console_title(opt));

    console con(*term);
    // Values reach the terminal at most refresh_interval apart while they are
    // polled: ten pictures a second, more than an eye reads values at, and
    // far fewer writes than a picture per value (each costs system calls).
    // What is printed reaches it within the interval also while the port or
    // a pause is waited on: their waits wake for the refresh.
    con.set_refresh_interval(refresh_interval);
    sleeping_pacer pace(opt.link.count_ns, &con.refresh_hook());
    port->set_wait_hook(&con.refresh_hook());
    session s(con, *port, pace);
    s.device.link.exchange_timeout = exchange_timeout(opt.link);
    s.device.link.hook = &con.refresh_hook();
    s.shell.screen_dirs = screen_dirs;
    s.limits.named = opt.limits_file;
    s.coalesce = opt.coalesce;
    if (trace) {
        s.device.link.observer = trace.get();
        port->set_observer(trace.get());
        s.records.trace = trace.get();
    }
    if (log_dir) s.records.log_dir = &*log_dir;
    s.records.publish.publisher = publisher.get();
    s.records.publish.bench = bench_name(opt.profile);
    s.records.publish.revision = opt.revision;
    s.records.publish.note_hold = std::chrono::nanoseconds(opt.link.count_ns * message_pause_count);
    s.messages.note_hold = s.records.publish.note_hold;
    const std::string title = console_title(opt);
    s.records.publish.show_fault = [&](const std::string& fault) {
        term->set_title(fault.empty() ? title : title + " - " + fault);
    };
    const run_end end = run_console(s, opt.revision);
    port->set_wait_hook(nullptr);
    s.device.link.hook = nullptr;

    // Restoring writes the last screen to the normal terminal, so the exit
    // message or the fatal error stays readable there.
    con.flush();
    term->restore();
    if (con.terminal_gone()) std::fprintf(stderr, "dorvan: %s\n", end.text.c_str());
    // The slot told it at the moment; a record that is incomplete is said
    // again here, whole, where it stays readable.
    for (const std::string& line : records_at_exit(s.records)) std::fprintf(stderr, "dorvan: %s\n", line.c_str());
    if (publisher) {
        publish_ending.reset();
        publisher->stop(publish_exit_grace);
        if (const std::string text = undelivered_text(*publisher); !text.empty())
            std::fprintf(stderr, "dorvan: %s\n", text.c_str());
    }
    return end.status;
}

}  // namespace dorvan
