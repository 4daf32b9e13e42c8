#include "shell/read_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "display/screen_text.h"
#include "records/log_file.h"
#include "records/log_table.h"
#include "records/value_log.h"
#include "publish/broker_publisher.h"
#include "script/line_sink.h"
#include "script/read_options.h"
#include "script/read_records.h"
#include "script/read_round.h"
#include "script/round_publish.h"
#include "script/stop_signals.h"
#include "shell/bench_settings.h"
#include "shell/file_places.h"
#include "shell/output_signals.h"
#include "shell/screen_load.h"
#include "shell/pcu_port.h"
#include "shell/port_causes.h"
#include "shell/record_ends.h"
#include "text/shown_bytes.h"
#include "trace/trace_writer.h"

namespace dorvan {
namespace {

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "dorvan: %s\n", line.c_str());
    return status;
}

// From cron or a rig a standard descriptor may come closed; the next open
// would take its number, and the output would go to the serial port. True
// when standard output was closed: the run then has no output to use.
bool keep_standard_descriptors() {
    bool output_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        if (fd == 1) output_closed = true;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return output_closed;
}

// Every item of the command line and the screen files, in order, with the
// value log's column of each (a screen's items named as the console's log
// names them); false after reporting a file that cannot be read or holds
// no item.
bool collect_items(const read_options& opt, std::vector<read_item>& items,
                   std::vector<log_column>& columns) {
    const std::vector<std::string> screen_dirs = screen_search_dirs(this_program_places());
    for (const item_source& source : opt.sources) {
        if (source.screen_file.empty()) {
            items.push_back(source.item);
            columns.push_back({"", identity_of(source.item.item)});
            continue;
        }
        const std::string name = shown_bytes(source.screen_file);
        std::string why;
        const std::optional<found_screen> found = find_screen_text(source.screen_file, screen_dirs, why);
        if (!found) {
            fail(read_status_bad_usage, "can't open screen file " + name + ": " + why);
            return false;
        }
        const screen_definition def = parse_screen(found->text);
        if (def.items.empty()) {
            fail(read_status_bad_usage, "no items in screen file " + name);
            return false;
        }
        if (def.markers_dropped > 0)
            std::fprintf(stderr, "dorvan: more than %d fields in screen file %s; extra fields ignored\n",
                         max_data_items, name.c_str());
        for (read_item& item : screen_items(def)) items.push_back(std::move(item));
        for (log_column& column : log_columns(def)) columns.push_back(std::move(column));
    }
    return true;
}

// The screen file whose items are read, when they are one file's.
std::string single_screen(const read_options& opt) {
    if (opt.sources.size() != 1) return {};
    return opt.sources.front().screen_file;
}

// The whole run. Returns with everything closed: the port (and its
// exclusive hold), the simulator, the log and the trace; a stop signal
// that comes meanwhile is kept for the end.
int run_read(const std::vector<std::string>& args) {
    const bool output_closed = keep_standard_descriptors();
    ignore_output_signals();
    read_options opt;
    std::string error;
    if (!parse_read_options(args, opt, error)) {
        std::fprintf(stderr, "dorvan read: %s\nTry 'dorvan read --help'.\n", error.c_str());
        return read_status_bad_usage;
    }
    if (output_closed) return fail(read_status_unusable, "standard output is closed");
    if (opt.help) {
        if (std::fputs(read_usage_text, stdout) < 0 || std::fflush(stdout) != 0)
            return fail(read_status_unusable, std::string("cannot write the output: ") + std::strerror(errno));
        return read_status_ok;
    }
    // The settings file's, then the command line's again on top of them.
    const std::string profile = opt.profile;
    opt = read_options{};
    std::string warning;
    const bool applied = apply_settings_file(this_settings_source(), profile, opt, error, warning);
    if (!warning.empty()) std::fprintf(stderr, "dorvan read: warning: %s\n", warning.c_str());
    if (!applied || !parse_read_options(args, opt, error)) {
        std::fprintf(stderr, "dorvan read: %s\n", error.c_str());
        return read_status_bad_usage;
    }
    if (!opt.directory.empty() && ::chdir(opt.directory.c_str()) != 0)
        return fail(read_status_unusable, "cannot change to directory " + opt.directory + ": " + std::strerror(errno));
    if (!env_port_usable(opt.link.port, opt.link.simulate, error)) return fail(read_status_bad_usage, error);
    std::vector<read_item> items;
    std::vector<log_column> columns;
    if (!collect_items(opt, items, columns)) return read_status_bad_usage;
    publish_settings publish;
    if (!prepare_publish(opt.publish, std::getenv("DORVAN_MQTT_PASSWORD"), publish, error))
        return fail(read_status_bad_usage, error);
    if (!publish.warning.empty()) std::fprintf(stderr, "dorvan: warning: %s\n", publish.warning.c_str());
    std::optional<log_directory> log_dir;
    if (!opt.log_dir.empty() && !(log_dir = log_directory::open(opt.log_dir, error)))
        return fail(read_status_unusable, error);
    // Declared before the port, so that the port never holds an observer gone.
    std::unique_ptr<trace_writer> trace;
    port_causes causes(stderr, "dorvan read");

    // The handlers outlive the port, so that no signal ends the program
    // before the port is given back. Until they are in, SIGINT and SIGTERM
    // end the program at once, also while a server is connected to.
    std::unique_ptr<stop_signals> stop;
    pcu_port pcu;
    if (!open_pcu_port(port_path(opt.link), opt.link.simulate, opt.link.rx_timeout_ms, pcu, error))
        return fail(read_status_unusable, error);
    if (!pcu.notice.empty()) std::fprintf(stderr, "dorvan read: %s\n", pcu.notice.c_str());
    stop = stop_signals::install(error);
    if (!stop) return fail(read_status_unusable, error);
    // Opened knowing the port, which it must not be.
    if (!opt.trace_file.empty() && !(trace = trace_writer::open(opt.trace_file, pcu.device, error)))
        return fail(read_status_unusable, error);

    message_log log;
    serial_link link(*pcu.port, log);
    link.exchange_timeout = exchange_timeout(opt.link);
    // SIGINT and SIGTERM end the wait under way at once, in an exchange too.
    link.hook = &stop->port_hook();
    pcu.port->set_wait_hook(&stop->port_hook());
    // The link's records and the port's events go to the trace through the
    // teller of causes; without a trace the link records nothing (it costs
    // time on every exchange), and each cause is told once in the run.
    causes.set_next(trace.get());
    if (trace) link.observer = &causes;
    pcu.port->set_observer(&causes);
    std::unique_ptr<value_log> value_log;
    if (log_dir && !(value_log = value_log::open(*log_dir, "read", std::move(columns),
                                                          std::chrono::system_clock::now(), error)))
        return fail(read_status_unusable, error);

    sleeping_pacer pace(opt.link.count_ns);
    system_read_clock clock;
    line_sink lines(stdout, opt.json);
    read_records recorded(lines, items.size(), value_log.get(), trace.get(), stderr);
    result_sink* sink = &recorded;
    std::unique_ptr<sweep_publisher> publisher;
    std::optional<round_publish> rounds;
    const std::string screen = single_screen(opt);
    if (!publish.target.host.empty()) {
        if (!(publisher = start_broker_publisher(publish, error))) return fail(read_status_unusable, error);
        rounds.emplace(recorded, *publisher, items, screen.empty() ? nullptr : &screen, bench_name(opt.profile),
                       stderr);
        sink = &*rounds;
    }
    read_context ctx{link, log, pace, *stop, clock, *sink};

    read_plan plan;
    plan.every_s = opt.every_given ? opt.every_s : 0;
    plan.rounds = opt.count;
    plan.until_stopped = opt.every_given && !opt.count_given;
    plan.coalesce = opt.coalesce;

    const read_tally tally = read_items(ctx, items, plan);
    const bool undelivered = publisher && rounds->finish(publish_exit_grace) > 0;
    // Every reason the run is not wholly good is said; the smallest status
    // of them is the exit status.
    int status = read_status_ok;
    auto also = [&](int s, const std::string& line) {
        if (!line.empty()) std::fprintf(stderr, "dorvan: %s\n", line.c_str());
        if (status == read_status_ok || s < status) status = s;
    };
    if (tally.output_failed)
        also(read_status_unusable, std::string("cannot write the output: ") + std::strerror(lines.error()));
    if (tally.failed > 0) also(read_status_failed, "");
    if (undelivered) also(read_status_undelivered, "");  // the publisher said how many
    const std::string log_line = value_log ? log_stop_line(log_dir->path(), *value_log) : std::string();
    if (!log_line.empty()) also(read_status_record_stopped, log_line);
    const std::string trace_line = trace ? trace_loss_line(*trace) : std::string();
    if (!trace_line.empty()) also(read_status_record_stopped, trace_line);
    return status;
}

}  // namespace

int read_main(const std::vector<std::string>& args) {
    const int status = run_read(args);
    // Cleaned up: now end as the signal would have, so a shell loop around
    // the run sees it interrupted, not complete.
    if (const int sig = stop_signals::signal_taken(); sig != 0) return end_by_signal(sig);
    return status;
}

}  // namespace dorvan
