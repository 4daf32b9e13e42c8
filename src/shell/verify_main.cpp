/*
 * Runs one verification from command line to exit status. The options are settled and the items
 * collected first; then run_rounds does the sweeps, with hooks that put the self-test and the
 * settling time before them and end them once cases reports the unit unreached. The verify_cases
 * object is shared by the run, the hooks and the report, so it outlives all three. The reports are
 * written last, and a failed write replaces the status the cases gave.
 */
#include "shell/verify_main.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "device/comm_self_test.h"
#include "serial/exchange.h"
#include "script/stop_signals.h"
#include "shell/bench_settings.h"
#include "shell/output_signals.h"
#include "shell/pcu_port.h"
#include "shell/read_run.h"
#include "verify/verify_cases.h"
#include "verify/verify_options.h"
#include "verify/verify_report.h"
#include "outfile/replace_file.h"

namespace dorvan {
namespace {

// The self-test's diagnostic area as lines, one part at a time: each part
// ends when it waits for Enter, which a rig never has to give.
class recorded_dialog final : public test_dialog {
public:
    // The position is dropped; only the order of the calls is kept.
    void print_at(int, int, std::string_view text) override { current_.emplace_back(text); }
    void wait_for_enter_and_clear() override {
        self_test_part part;
        part.name = parts_.empty() ? "HC11" : "TMS320";
        // One line with the pass text is enough for the part to pass; a part without such a line
        // counts as failed.
        for (const std::string& line : current_) part.passed = part.passed || line.find("results: PASS") != std::string::npos;
        part.lines = std::move(current_);
        // A moved-from vector has no promised content, so it is cleared before the next part's
        // lines are added.
        current_.clear();
        parts_.push_back(std::move(part));
    }
    std::vector<self_test_part> take() { return std::move(parts_); }

private:
    std::vector<std::string> current_;
    std::vector<self_test_part> parts_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_verify(const std::vector<std::string>& args) {
    const bool output_closed = keep_standard_descriptors();
    ignore_output_signals();
    verify_options opt;
    std::string error;
    // The command line is parsed alone first, so a usage error or a call for help is answered
    // before settings_then_command_line is reached.
    if (!parse_verify_options(args, opt, error)) {
        std::fprintf(stderr, "dorvan verify: %s\nTry 'dorvan verify --help'.\n", error.c_str());
        return verify_status_bad_usage;
    }
    if (opt.read.help) {
        // The flush belongs to the check: stdout is buffered, and a full disk may show only when
        // the buffer is written out.
        if (output_closed || std::fputs(verify_usage_text, stdout) < 0 || std::fflush(stdout) != 0)
            return fail(verify_status_failed, "cannot write the output");
        return verify_status_passed;
    }
    auto read_part = [](verify_options& o) -> read_options& { return o.read; };
    if (!settings_then_command_line(args, parse_verify_options, read_part, "dorvan verify", opt, error)) {
        std::fprintf(stderr, "dorvan verify: %s\n", error.c_str());
        return verify_status_bad_usage;
    }
    // TAP is also the fallback when no JUnit file is named, so a run has at least one report. With
    // a JUnit file alone, a closed standard output does not matter.
    const bool tap = opt.tap || opt.junit_file.empty();
    if (tap && output_closed) return fail(verify_status_bad_usage, "standard output is closed");
    // Done before the items are collected and the reports written, so relative paths used from
    // here on start in this directory.
    if (!opt.read.directory.empty() && ::chdir(opt.read.directory.c_str()) != 0)
        return fail(verify_status_bad_usage,
                    "cannot change to directory " + opt.read.directory + ": " + std::strerror(errno));
    if (!env_port_usable(opt.read.link.port, opt.read.link.simulate, error))
        return fail(verify_status_bad_usage, error);
    run_items items;
    if (!collect_run_items(opt.read, items)) return verify_status_bad_usage;

    // The steady clock gives the duration, which a change of the system time cannot distort; the
    // wall clock below gives only the start stamp.
    const auto start = std::chrono::steady_clock::now();
    local_time started = system_read_clock().now();
    verify_cases cases(items.items, items.screen_of, opt.sweeps, ::isatty(2) ? stderr : nullptr);
    recorded_dialog dialog;
    std::vector<self_test_part> report_parts;
    bool self_test_failed = false;
    round_hooks hooks{cases, {}, verify_status_failed, {}};
    // Returns false when a self-test part failed or a stop was asked for, during the self-test or
    // the settling wait.
    hooks.before = [&](serial_link& link, pacer& pace, run_control& control) {
        if (opt.self_test) {
            init_uart(link);
            flushcom(link);
            comm_self_test(link, pace, dialog);
            for (const self_test_part& part : dialog.take()) {
                self_test_failed = self_test_failed || !part.passed;
                report_parts.push_back(part);
            }
            if (self_test_failed || control.stop_requested()) return false;
        }
        if (opt.settle_s > 0) {
            // The settling time may be a fraction, and a floating-point duration does not convert
            // by itself to the clock's whole ticks, hence the cast: 1.5 becomes the ticks of one
            // and a half seconds.
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(opt.settle_s));
            if (!control.wait_until(until)) return false;
        }
        return true;
    };
    hooks.stop_also = [&] { return cases.unreached(); };
    hooks.program = "dorvan verify";
    read_plan plan;
    plan.rounds = opt.sweeps;
    plan.coalesce = opt.read.coalesce;

    const round_outcome run = run_rounds(opt.read, items, plan, hooks);
    cases.end_progress();
    // An incomplete record fails no case; it is said.
    for (const std::string* line : {&run.log_stopped, &run.trace_lost})
        if (!line->empty()) std::fprintf(stderr, "dorvan: %s\n", line->c_str());
    // A run that never opened ends here without a report, unless a failed self-test or a signal
    // explains it; those two are still reported.
    if (!run.opened && !self_test_failed && stop_signals::signal_taken() == 0) return run.status;

    verify_report report;
    report.cases = &cases;
    report.port = opt.read.link.simulate ? "simulated" : port_path(opt.read.link);
    report.started = iso8601(started);
    report.seconds = seconds_since(start);
    report.self_test_run = opt.self_test;
    report.tap_version = opt.tap_version;
    report.self_test = report_parts;
    const int sig = stop_signals::signal_taken();
    // A signal takes precedence over a failed self-test as the reason given.
    report.not_run_reason = sig != 0 ? std::string("interrupted by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM")
                            : self_test_failed ? "the communications self-test failed"
                                               : "";
    // A limits file named in the options applies to every suite, the loose items (screen -1)
    // included. Otherwise a screen gets only the file beside it and the loose items get none. If
    // several entries match, the last one counts.
    auto limits_of = [&](int screen, report_suite& suite) {
        const loaded_limits* used = nullptr;
        for (const loaded_limits& l : items.limits)
            if (!opt.read.limits_file.empty() ||
                (screen >= 0 && l.path == limits_path_beside(items.screens[static_cast<std::size_t>(screen)].path)))
                used = &l;
        if (used != nullptr) {
            suite.limits_path = used->path;
            suite.limits_sha256 = used->sha256;
        }
    };
    for (std::size_t s = 0; s < items.screens.size(); ++s) {
        report_suite suite;
        suite.name = items.screens[s].name;
        limits_of(static_cast<int>(s), suite);
        report.suites.push_back(suite);
    }
    report.items_suite.name = "items";
    limits_of(-1, report.items_suite);

    // Unreached is tested first, so it wins even when cases have failed as well.
    int status = cases.unreached() ? verify_status_unreached
                 : self_test_failed || cases.failures() > 0 ? verify_status_failed
                                                             : verify_status_passed;
    if (tap) {
        const std::string text = tap_report(report);
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            status = fail(verify_status_failed, std::string("cannot write the report: ") + std::strerror(errno));
    }
    // Written even if the TAP output failed, so one broken report does not cost the other.
    if (!opt.junit_file.empty()) {
        int write_error = 0;
        if (!replace_file(opt.junit_file, junit_report(report), write_error))
            status = fail(verify_status_failed,
                          "cannot write the JUnit report " + opt.junit_file + ": " + std::strerror(write_error));
    }
    return status;
}

}  // namespace

int verify_main(const std::vector<std::string>& args) { return end_after_run(run_verify(args)); }

}  // namespace dorvan
