/*
 * Carries out one `dorvan read`: checks the command line, the settings, the directory, the port
 * name and the items in that order, then hands the run to run_rounds and turns its outcome into
 * one exit status. Results come back through judged_lines, which notes their verdicts and passes
 * them on to line_sink for standard output. A check that fails returns its own status before the
 * port is opened.
 */
#include "shell/read_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "limits/verdict.h"
#include "script/line_sink.h"
#include "script/read_options.h"
#include "script/read_output.h"
#include "script/stop_signals.h"
#include "shell/bench_settings.h"
#include "shell/output_signals.h"
#include "shell/pcu_port.h"
#include "shell/read_run.h"

namespace dorvan {
namespace {

// The lines, and whether an item of the last round was outside its limits.
class judged_lines final : public result_sink {
public:
    // With per_round 3, three results take next_ to 1, 2 and back to 0, and only then is the
    // round's answer copied to outside_last_round_. A round cut short after two results therefore
    // leaves the answer of the round before it.
    judged_lines(line_sink& lines, std::size_t per_round) : lines_(lines), per_round_(per_round) {}
    bool put(const read_result& result) override {
        if (next_ == 0) outside_in_round_ = false;
        if (const std::optional<verdict> v = verdict_of(result); v && is_outside(*v)) outside_in_round_ = true;
        if (++next_ == per_round_) {
            next_ = 0;
            outside_last_round_ = outside_in_round_;
        }
        return lines_.put(result);
    }
    bool outside_last_round() const { return outside_last_round_; }

private:
    line_sink& lines_;
    std::size_t per_round_;
    std::size_t next_ = 0;
    bool outside_in_round_ = false;
    bool outside_last_round_ = false;
};

// The whole run. Returns with everything closed: the port (and its
// exclusive hold), the simulator, the log and the trace; a stop signal
// that comes meanwhile is kept for the end.
int run_read(const std::vector<std::string>& args) {
    // Has to come before anything is opened: a closed descriptor 0, 1 or 2 would otherwise go to
    // the next file or port opened, and output would be written into that.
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
    if (!settings_then_command_line(args, parse_read_options, "dorvan read", opt, error)) {
        std::fprintf(stderr, "dorvan read: %s\n", error.c_str());
        return read_status_bad_usage;
    }
    // Relative paths opened from here on resolve in this directory, so the change comes before the
    // screen files are looked for.
    if (!opt.directory.empty() && ::chdir(opt.directory.c_str()) != 0)
        return fail(read_status_unusable, "cannot change to directory " + opt.directory + ": " + std::strerror(errno));
    if (!env_port_usable(opt.link.port, opt.link.simulate, error)) return fail(read_status_bad_usage, error);
    run_items items;
    if (!collect_run_items(opt, items)) return read_status_bad_usage;

    line_sink lines(stdout, opt.json, items.judged);
    judged_lines judged(lines, items.items.size());
    round_hooks hooks{judged, {}, 0, {}};
    read_plan plan;
    plan.every_s = opt.every_given ? opt.every_s : 0;
    plan.rounds = opt.count;
    plan.until_stopped = opt.every_given && !opt.count_given;
    plan.coalesce = opt.coalesce;

    const round_outcome run = run_rounds(opt, items, plan, hooks);
    if (!run.opened) return run.status;
    // Every reason the run is not wholly good is said; the smallest status
    // of them is the exit status.
    int status = read_status_ok;
    // read_status_ok stands for no reason yet, so the first reason is taken as it is and a later
    // one only if smaller: 5 then 3 gives 3, 3 then 5 stays 3. An empty line sets the status
    // silently.
    auto also = [&](int s, const std::string& line) {
        if (!line.empty()) std::fprintf(stderr, "dorvan: %s\n", line.c_str());
        if (status == read_status_ok || s < status) status = s;
    };
    if (run.tally.output_failed)
        also(read_status_unusable, std::string("cannot write the output: ") + std::strerror(lines.error()));
    if (run.tally.failed > 0) also(read_status_failed, "");
    // Put into words only when an earlier reason has already set the status, which may then not
    // show this one.
    if (judged.outside_last_round())
        also(read_status_outside, status == read_status_ok ? "" : "an item was outside its limits in the last round");
    if (run.undelivered) also(read_status_undelivered, "");  // the publisher said how many
    if (!run.log_stopped.empty()) also(read_status_record_stopped, run.log_stopped);
    if (!run.trace_lost.empty()) also(read_status_record_stopped, run.trace_lost);
    return status;
}

}  // namespace

int read_main(const std::vector<std::string>& args) { return end_after_run(run_read(args)); }

}  // namespace dorvan
