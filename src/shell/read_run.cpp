/*
 * Does the work of a read run between the parsed options and the exit status. collect_run_items
 * turns the sources into one flat list of items with their log columns and limits; run_rounds then
 * opens the log directory, the port, the trace, the value log and the publisher, joins them up and
 * reads the items. Each result enters at the outermost sink, which is round_publish when
 * publishing and read_records otherwise, with the caller's own sink innermost. Setup failures are
 * said on stderr through fail and come back as a status.
 */
#include "shell/read_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "display/screen_text.h"
#include "publish/broker_publisher.h"
#include "records/log_file.h"
#include "records/value_log.h"
#include "script/read_records.h"
#include "script/round_publish.h"
#include "script/stop_signals.h"
#include "shell/file_places.h"
#include "shell/pcu_port.h"
#include "shell/port_causes.h"
#include "shell/record_ends.h"
#include "text/shown_bytes.h"
#include "trace/trace_writer.h"

namespace dorvan {
namespace {

// The stop signals, and the caller's own reason to stop.
class hooked_control final : public run_control {
public:
    hooked_control(run_control& inner, const std::function<bool()>& also) : inner_(inner), also_(also) {}
    bool stop_requested() override { return inner_.stop_requested() || (also_ && also_()); }
    // The caller's reason is asked once, before the wait; during the wait only the inner control
    // can end it early.
    bool wait_until(std::chrono::steady_clock::time_point deadline) override {
        return !stop_requested() && inner_.wait_until(deadline);
    }

private:
    run_control& inner_;
    const std::function<bool()>& also_;
};

void tell_all(const std::vector<std::string>& errors) {
    for (const std::string& e : errors) std::fprintf(stderr, "dorvan: %s\n", e.c_str());
}

// The limits of the items: one file for all, or each screen's own.
bool attach_limits(const read_options& opt, run_items& out) {
    std::vector<std::string> errors;
    // Loads one limits file and gives its rules to the items whose indexes are in `which`. Finding
    // no file counts as success and leaves those items as they were; `judged` turns true with the
    // first file that loads.
    auto load = [&](const std::string& path, bool required, const std::vector<std::size_t>& which) {
        std::vector<item_identity> ids;
        for (std::size_t k : which) ids.push_back(identity_of(out.items[k].item));
        loaded_limits got;
        // Items named one by one are no screen: a rule for another item is
        // no problem there.
        const limits_found found = load_limits(path, required, out.screens.empty() ? nullptr : &ids, got, errors);
        if (found != limits_found::loaded) return found == limits_found::none;
        out.limits.push_back(std::move(got));
        out.judged = true;
        for (std::size_t k : which) out.items[k].rule = out.limits.back().file.rule_for(identity_of(out.items[k].item));
        return true;
    };
    bool ok = true;
    if (!opt.limits_file.empty()) {
        std::vector<std::size_t> all;
        for (std::size_t k = 0; k < out.items.size(); ++k) all.push_back(k);
        ok = load(opt.limits_file, true, all);
    } else {
        for (std::size_t s = 0; s < out.screens.size(); ++s) {
            std::vector<std::size_t> mine;
            // Items named one by one have screen_of -1 and match no screen, so without a limits
            // file for all they get no rule.
            for (std::size_t k = 0; k < out.items.size(); ++k)
                if (out.screen_of[k] == static_cast<int>(s)) mine.push_back(k);
            // load stands before `&& ok` so that it runs for every screen even after one has
            // failed, and tell_all can report the errors of them all together.
            ok = load(limits_path_beside(out.screens[s].path), false, mine) && ok;
        }
    }
    tell_all(errors);
    return ok;
}

}  // namespace

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "dorvan: %s\n", line.c_str());
    return status;
}

// Goes upwards because open() returns the lowest free descriptor: with 0 open and 1 closed it
// returns 1 itself, and there is nothing to duplicate. Only a closed descriptor 1 makes the result
// true; 0 and 2 are filled without a word.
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

// Items keep the order of the command line, and screen_of grows in step with them: one named item
// followed by a screen of three gives -1, 0, 0, 0. On false the reason has been said and `out` may
// be partly filled.
bool collect_run_items(const read_options& opt, run_items& out) {
    const std::vector<std::string> screen_dirs = screen_search_dirs(this_program_places());
    for (const item_source& source : opt.sources) {
        if (source.screen_file.empty()) {
            out.items.push_back(source.item);
            out.columns.push_back({"", identity_of(source.item.item)});
            out.screen_of.push_back(-1);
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
        out.screens.push_back({source.screen_file, found->path});
        for (read_item& item : screen_items(def)) {
            out.items.push_back(std::move(item));
            out.screen_of.push_back(static_cast<int>(out.screens.size()) - 1);
        }
        for (log_column& column : log_columns(def)) out.columns.push_back(std::move(column));
    }
    return attach_limits(opt, out);
}

// Empty also when the one source is an item named by itself, as its screen_file is empty.
std::string single_screen(const read_options& opt) {
    if (opt.sources.size() != 1) return {};
    return opt.sources.front().screen_file;
}

// The order of the declarations is the order of teardown reversed, so moving one changes what is
// still alive when another is destroyed. The settings and the log directory are checked first, so
// that a mistake there ends the run before the port is touched.
round_outcome run_rounds(const read_options& opt, run_items& items, const read_plan& plan, round_hooks& hooks) {
    round_outcome outcome;
    auto failed = [&](int status, const std::string& line) {
        outcome.status = fail(status, line);
        return outcome;
    };
    std::string error;
    publish_settings publish;
    if (!prepare_publish(opt.publish, std::getenv("DORVAN_MQTT_PASSWORD"), publish, error))
        return failed(read_status_bad_usage, error);
    if (!publish.warning.empty()) std::fprintf(stderr, "dorvan: warning: %s\n", publish.warning.c_str());
    std::optional<log_directory> log_dir;
    if (!opt.log_dir.empty() && !(log_dir = log_directory::open(opt.log_dir, error)))
        return failed(read_status_unusable, error);
    // Declared before the port, so that the port never holds an observer gone.
    std::unique_ptr<trace_writer> trace;
    port_causes causes(stderr, hooks.program);

    // The handlers outlive the port, so that no signal ends the program
    // before the port is given back. Until they are in, SIGINT and SIGTERM
    // end the program at once, also while a server is connected to.
    std::unique_ptr<stop_signals> stop;
    pcu_port pcu;
    if (!open_pcu_port(port_path(opt.link), opt.link.simulate, opt.link.rx_timeout_ms, pcu, error))
        return failed(read_status_unusable, error);
    if (!pcu.notice.empty()) std::fprintf(stderr, "%s: %s\n", hooks.program, pcu.notice.c_str());
    stop = stop_signals::install(error);
    if (!stop) return failed(read_status_unusable, error);
    // Opened knowing the port, which it must not be.
    if (!opt.trace_file.empty() && !(trace = trace_writer::open(opt.trace_file, pcu.device, error)))
        return failed(read_status_unusable, error);

    message_log log;
    // Refers to the port and the log, so it is declared after both and destroyed before them.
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
    // causes compares a cause only with the one told last. Without a trace no exchange reaches it
    // to clear that, so a port lost twice running for the same cause gives one line.
    pcu.port->set_observer(&causes);
    std::unique_ptr<value_log> value_log;
    // The variable has the name of its type; before `::` only the type is looked up, so this still
    // calls the class's open.
    if (log_dir && !(value_log = value_log::open(*log_dir, "read", items.columns, std::chrono::system_clock::now(),
                                                 error, items.judged)))
        return failed(read_status_unusable, error);

    sleeping_pacer pace(opt.link.count_ns);
    system_read_clock clock;
    read_records recorded(hooks.out, items.items.size(), value_log.get(), trace.get(), stderr);
    result_sink* sink = &recorded;
    std::unique_ptr<sweep_publisher> publisher;
    std::optional<round_publish> rounds;
    const std::string screen = single_screen(opt);
    if (!publish.target.host.empty()) {
        if (!(publisher = start_broker_publisher(publish, error))) return failed(read_status_unusable, error);
        rounds.emplace(recorded, *publisher, items.items, screen.empty() ? nullptr : &screen,
                       bench_name(opt.profile), stderr, items.judged);
        sink = &*rounds;
    }
    hooked_control control(*stop, hooks.stop_also);
    read_context ctx{link, log, pace, control, clock, *sink};

    outcome.opened = true;
    // A `before` that returns false skips the reading but not the closing steps below: the
    // publisher is still finished and the records' ends are still collected. The caller then gets
    // status_before, with opened false.
    if (hooks.before && !hooks.before(link, pace, control)) {
        outcome.opened = false;
        outcome.status = hooks.status_before;
    } else {
        outcome.tally = read_items(ctx, items.items, plan);
    }
    // rounds is filled exactly when publisher is set, so testing publisher guards the access.
    outcome.undelivered = publisher && rounds->finish(publish_exit_grace) > 0;
    if (value_log) outcome.log_stopped = log_stop_line(log_dir->path(), *value_log);
    if (trace) outcome.trace_lost = trace_loss_line(*trace);
    return outcome;
}

}  // namespace dorvan
