/*
 * Turns the pcu-sim command line into the options a host starts from, and holds the help text.
 * Arguments are taken one at a time: plain flags through a table of pointers, options with a value
 * through a chain of comparisons. Rules that involve several options are checked after the loop,
 * so the order of the arguments does not matter to them. Values are gathered in a local result
 * that reaches the caller only when everything has passed.
 */
#include "sim/sim_options.h"

#include <vector>

#include "cli/arg_scanner.h"
#include "cli/option_values.h"
#include "sim/pcu_values.h"
#include "trace/protocol_trace.h"

namespace dorvan {
namespace {

// The replay's pace: slower than a thousandth the recorded waits grow
// beyond any use (and towards what a sleep cannot hold), faster than a
// thousandfold they are below what the line can show.
constexpr double min_replay_speed = 0.001;
constexpr double max_replay_speed = 1000;

// The fault's delay and the device's times away and up.
constexpr int max_slow_char_ms = 60'000;
constexpr double max_cycle_s = 1e6;

}  // namespace

// The text includes limits taken from constants, so it is put together at run time, once. The
// string is static, which keeps the returned pointer valid after the call.
const char* sim_usage() {
    static const std::string text =
        "usage: pcu-sim [options]\n"
        "Simulated PCU on a pseudo-terminal. Prints the slave device path, then\n"
        "answers the HC11 monitor's commands until SIGINT, SIGTERM or SIGHUP.\n"
        "\n"
        "  --link PATH        keep a symbolic link PATH pointing at the slave\n"
        "  --set SETTING      pin a value: \"hc11 0104=00ff\", \"tms 0012=0200\",\n"
        "                     \"fword 1=8000\" (repeatable)\n"
        "  --values FILE      pin the values listed in FILE, one setting a line\n"
        "                     (a regular file of at most " + std::to_string(max_values_file_bytes >> 20) + " MiB)\n"
        "  --paced            move characters at 9600 baud (1.04 ms each)\n"
        "  --stats FILE       write the counts of exchanges and bytes to FILE at\n"
        "                     exit and on SIGUSR1\n"
        "  --replay FILE      answer as the protocol trace FILE recorded: each command\n"
        "                     as the next recorded exchange with that command, at the\n"
        "                     recorded pace; an unrecorded one with \"?\" alone; at the\n"
        "                     end of the recording it starts again from the first\n"
        "                     (a regular file of at most " + std::to_string(max_trace_file_bytes >> 20) + " MiB)\n"
        "  --once             end the replay at the end of the recording (status 0)\n"
        "  --speed X          replay X times as fast (0.5 = half as fast; 0.001 to\n"
        "                     1000; default 1)\n"
        "Faults:\n"
        "  --no-echo          do not echo commands\n"
        "  --no-reply         echo only, never reply\n"
        "  --silent           send nothing at all\n"
        "  --slow MS          delay every character sent back by MS milliseconds\n"
        "  --garbage          mix stray bytes into replies\n"
        "  --nul              start every reply with a NUL byte\n"
        "  --long-replies     more than 30 characters before the prompt\n"
        "  --upper-case       echo and reply in upper case\n"
        "  --no-ok            answer the TMS320 address hand-over without OK\n"
        "  --fword-breaks     line breaks between the four fault words\n"
        "  --crlf-flood       a run of CR LF before every reply\n"
        "  --after-prompt TEXT\n"
        "                     send TEXT after every prompt; C escapes: \" \" (a blank),\n"
        "                     \"\\r\\n\", \"\\x00\"\n"
        "  --drop-after S     the device goes away after S seconds up\n"
        "  --back-after S     and comes back after S seconds away (the cycle repeats)\n"
        "  -h, --help         this text\n";
    return text.c_str();
}

// On failure it returns false with the reason in `error` and leaves `out` untouched. Needs argc of
// at least 1, as the program name is skipped.
bool parse_sim_command_line(int argc, const char* const* argv, sim_command_line& out, std::string& error) {
    sim_command_line r;
    fault_switches& f = r.host.faults;
    // The table points into r, so r must stay in place while the loop runs. A new flag without a
    // value needs only a row here, and its line in the help text.
    const struct {
        const char* name;
        bool* flag;
    } flags[] = {
        {"--paced", &r.host.paced},       {"--once", &r.host.replay_once},   {"--no-echo", &f.no_echo},
        {"--no-reply", &f.no_reply},
        {"--silent", &f.silent},          {"--garbage", &f.garbage},         {"--nul", &f.nul_bytes},
        {"--long-replies", &f.long_replies}, {"--upper-case", &f.upper_case}, {"--no-ok", &f.no_ok},
        {"--fword-breaks", &f.fword_breaks}, {"--crlf-flood", &f.crlf_flood},
    };

    arg_scanner sc(std::vector<std::string>(argv + 1, argv + argc));
    while (sc.next()) {
        const std::string& name = sc.name();
        if (!sc.is_option()) {
            error = "unexpected argument " + name;
            return false;
        }
        if (name == "-h" || name == "--help") {
            if (!sc.no_value(error)) return false;
            // Parsing goes on after a request for help, so a bad argument later on, or a bad
            // combination, still makes the call fail.
            r.help = true;
            continue;
        }
        bool matched = false;
        for (const auto& fl : flags) {
            if (name == fl.name) {
                // A flag given with a value is refused before it is set.
                if (!sc.no_value(error)) return false;
                *fl.flag = true;
                matched = true;
            }
        }
        if (matched) continue;

        // This list and the chain below must agree. The chain's last branch takes any name it has
        // not met as the replay file, so an option added only here would overwrite that path.
        const bool takes_value = name == "--link" || name == "--set" || name == "--values" || name == "--stats" ||
                                 name == "--replay" || name == "--speed" ||
                                 name == "--slow" || name == "--drop-after" || name == "--back-after" ||
                                 name == "--after-prompt";
        if (!takes_value) {
            error = sc.unknown();
            return false;
        }
        if (name == "--speed") {
            // The limits are passed in, so a speed of 0 is turned down here and never reaches the
            // division in the replay.
            if (!take_number(sc, "", min_replay_speed, max_replay_speed, r.host.replay_speed, error)) return false;
        } else if (name == "--slow") {
            if (!take_number(sc, "milliseconds", 0, max_slow_char_ms, r.host.faults.slow_char_ms, error)) return false;
        } else if (name == "--drop-after") {
            // 0 is accepted and equals the default, which leaves the timed drop off; the same
            // holds for the time away below.
            if (!take_number(sc, "seconds", 0.0, max_cycle_s, r.host.drop_after_s, error)) return false;
        } else if (name == "--back-after") {
            if (!take_number(sc, "seconds", 0.0, max_cycle_s, r.host.back_after_s, error)) return false;
        } else if (name == "--after-prompt") {
            std::string value;
            if (!sc.value(value, error)) return false;
            std::string ignored;  // the escapes are named in the message
            // The escapes are resolved here, so after_prompt holds the raw bytes to send: the four
            // characters \x00 become one NUL. The message quotes the value as typed.
            if (!unescape_trace_bytes(value, r.host.faults.after_prompt, ignored)) {
                error = bad_value_error(name, value, "escapes: \\r \\n \\t \\\\ \\xHH");
                return false;
            }
        } else if (name == "--set") {
            std::string value;
            if (!sc.value(value, error)) return false;
            // Kept in the order given and not examined here; a malformed setting is reported when
            // the host's inputs are loaded.
            r.host.settings.push_back(value);
        } else {
            // A file or a path: never empty.
            std::string& into = name == "--link"     ? r.host.link_path
                                : name == "--values" ? r.host.values_file
                                : name == "--stats"  ? r.stats_file
                                                     : r.host.replay_file;
            if (!take_text(sc, into, "a value", error)) return false;
        }
    }
    if (!r.host.replay_file.empty()) {
        // A copy with the slow-character delay cleared is compared with a default set, so --slow
        // passes and any other switch that is on is refused. Comparing the whole set saves naming
        // each fault, and r.host.faults itself keeps its delay.
        fault_switches model_faults = r.host.faults;
        model_faults.slow_char_ms = 0;
        if (!r.host.settings.empty() || !r.host.values_file.empty() || model_faults != fault_switches{}) {
            error = "--replay answers as its trace did: no --set, --values or faults but --slow";
            return false;
        }
    } else if (r.host.replay_speed != 1.0) {
        error = "--speed goes with --replay";
        return false;
    } else if (r.host.replay_once) {
        error = "--once goes with --replay";
        return false;
    }
    // Last step on purpose: the flag table still points into r, so nothing may be set through it
    // after the move.
    out = std::move(r);
    return true;
}

}  // namespace dorvan
