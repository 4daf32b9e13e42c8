#include "shell/read_main.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "script/line_sink.h"
#include "script/read_options.h"
#include "script/read_round.h"
#include "script/stop_signals.h"
#include "shell/options.h"
#include "shell/output_signals.h"
#include "shell/screen_load.h"
#include "shell/pcu_port.h"

namespace dorvan {
namespace {

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "dorvan: %s\n", line.c_str());
    return status;
}

// From cron or a rig a standard descriptor may come closed; the next open
// would take its number, and the output would go to the serial port.
void keep_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// Every item of the command line and the screen files, in order; false
// after reporting a file that cannot be read or holds no item.
bool collect_items(const read_options& opt, std::vector<read_item>& items) {
    for (const item_source& source : opt.sources) {
        if (source.screen_file.empty()) {
            items.push_back(source.item);
            continue;
        }
        const char* name = source.screen_file.c_str();
        const std::optional<std::string> text = read_screen_file(name);
        if (!text) {
            fail(read_status_bad_usage, "can't open screen file " + source.screen_file);
            return false;
        }
        const screen_definition def = parse_screen(*text);
        if (def.items.empty()) {
            fail(read_status_bad_usage, "no items in screen file " + source.screen_file);
            return false;
        }
        if (def.markers_dropped > 0)
            std::fprintf(stderr, "dorvan: more than %d fields in screen file %s; extra fields ignored\n",
                         max_data_items, name);
        for (read_item& item : screen_items(def)) items.push_back(std::move(item));
    }
    return true;
}

// SIGINT and SIGTERM held back while the simulator's thread starts, so that
// they are always taken by the handler of this thread's run.
class stop_signals_blocked {
public:
    stop_signals_blocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~stop_signals_blocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    stop_signals_blocked(const stop_signals_blocked&) = delete;
    stop_signals_blocked& operator=(const stop_signals_blocked&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

int read_main(const std::vector<std::string>& args) {
    keep_standard_descriptors();
    ignore_output_signals();
    read_options opt;
    std::string error;
    if (!parse_read_options(args, opt, error)) {
        std::fprintf(stderr, "dorvan: %s\n%s", error.c_str(), read_usage_text);
        return read_status_bad_usage;
    }
    if (opt.help) {
        std::fputs(read_usage_text, stdout);
        return read_status_ok;
    }
    std::vector<read_item> items;
    if (!collect_items(opt, items)) return read_status_bad_usage;

    pcu_port pcu;
    std::unique_ptr<stop_signals> stop;
    {
        const stop_signals_blocked blocked;
        options console_opt;
        console_opt.port = opt.port;
        if (!open_pcu_port(port_path(console_opt), opt.simulate, opt.rx_timeout_ms, pcu, error))
            return fail(read_status_unusable, error);
        stop = stop_signals::install(error);
        if (!stop) return fail(read_status_unusable, error);
    }  // a signal held back until here is taken now, and ends the run at once

    message_log log;
    serial_link link(*pcu.port, log);
    sleeping_pacer pace(opt.count_ns);
    system_read_clock clock;
    line_sink sink(stdout, opt.json);
    read_context ctx{link, log, pace, *stop, clock, sink};

    read_plan plan;
    plan.every_s = opt.every_given ? opt.every_s : 0;
    plan.rounds = opt.count;
    plan.until_stopped = opt.every_given && !opt.count_given;

    const read_tally tally = read_items(ctx, items, plan);
    if (tally.output_failed)
        return fail(read_status_unusable, std::string("cannot write the output: ") + std::strerror(sink.error()));
    return tally.failed > 0 ? read_status_failed : read_status_ok;
}

}  // namespace dorvan
