#include "shell/options.h"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace dorvan {

const char usage_text[] =
    "usage: dorvan [OPTIONS] [REVISION]\n"
    "       dorvan read [OPTIONS] ITEM... | --screen FILE   (values for scripts)\n"
    "       dorvan --check FILE...\n"
    "       dorvan plot LOG.csv -o FILE.svg|FILE.png\n"
    "Operator's diagnostic console for the PCU, over its serial command monitor.\n"
    "plot draws a value log, one chart per field over time (needs gnuplot).\n"
    "\n"
    "  REVISION             its first character is the PCU software revision letter\n"
    "                       (default d): screens dash_<letter>.scn and fault_<letter>.scn\n"
    "  -p, --port DEVICE    serial device of the PCU (default: $DORVAN_PORT, else /dev/ttyS0)\n"
    "  -p socket://HOST:PORT\n"
    "                       a port on a serial device server (ser2net) over raw TCP;\n"
    "                       the line settings are the server's\n"
    "  -p rfc2217://HOST:PORT\n"
    "                       the same over telnet with RFC 2217, which sets the line to\n"
    "                       9600 baud, 8N1, no flow control, RTS on, DTR off\n"
    "                       (HOST a name or an address, IPv6 in brackets: [::1])\n"
    "      --list           list this machine's serial ports and exit\n"
    "      --simulate       run against the built-in simulated PCU instead of a device\n"
    "  -C DIR               change to DIR first (screen files are read from the current\n"
    "                       directory)\n"
    "      --count-ns N     duration of one count of the busy-waits, in nanoseconds\n"
    "                       (default 100, a message pause of one second; 0: no pauses)\n"
    "      --rx-timeout MS  receive time-out for one character, in milliseconds\n"
    "                       (default 500); it also bounds the wait to send one\n"
    "                       character\n"
    "      --log DIR        keep a value log in DIR: a CSV file per screen load, named\n"
    "                       after the screen and the time, one row per sweep\n"
    "      --trace FILE     append a protocol trace to FILE: one line per exchange\n"
    "                       (command, echoes, reply, times, result) and port event\n"
    "      --check FILE...  check screen files and exit (status 0 clean, 1 warnings,\n"
    "                       2 a file cannot be read)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Keys: d dashboard, f fault screen, c custom screen, space clear fields,\n"
    "      t communications self-test, x exit.\n"
    "Exit status: 0 after the exit key, 253 when a screen file cannot be opened,\n"
    "             1 when the terminal, the serial port or the log directory cannot\n"
    "             be used or a plot fails, 2 for a bad command line.\n"
    "\n"
    "dorvan read prints the values of items (H,0100,A,0 as in a screen file) or of\n"
    "a screen file's fields, one line each (--json: JSON Lines), once or --every\n"
    "SECONDS for --count N rounds, with no terminal; it takes -p, --simulate,\n"
    "--count-ns and --rx-timeout as above. Its exit status: 0 every read succeeded,\n"
    "3 some read failed, 1 the serial port or the output cannot be used, 2 a bad\n"
    "command line. More: dorvan read --help.\n";

namespace {

template <typename T>
bool parse_number(const std::string& text, T low, T high, T& out) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
    out = v;
    return true;
}

// "plot LOG.csv -o FILE": args without the word plot.
bool parse_plot(const std::vector<std::string>& args, options& out, std::string& error) {
    out.plot = true;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options_ended && a == "--") {
            options_ended = true;
        } else if (options_ended) {
            if (!out.plot_log.empty() || a.empty()) {
                error = "plot takes one log file";
                return false;
            }
            out.plot_log = a;
        } else if (a == "-h" || a == "--help") {
            out.help = true;
        } else if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "option " + a + " needs a picture file name";
                return false;
            }
            out.plot_output = args[++i];
        } else if (a.rfind("--output=", 0) == 0 && a.size() > 9) {
            out.plot_output = a.substr(9);
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a + " for plot";
            return false;
        } else if (out.plot_log.empty() && !a.empty()) {
            out.plot_log = a;
        } else {
            error = "plot takes one log file";
            return false;
        }
    }
    if (!out.help && (out.plot_log.empty() || out.plot_output.empty())) {
        error = "usage: dorvan plot LOG.csv -o FILE.svg|FILE.png";
        return false;
    }
    return true;
}

}  // namespace

bool parse_options(const std::vector<std::string>& args, options& out, std::string& error) {
    if (!args.empty() && args[0] == "plot") return parse_plot({args.begin() + 1, args.end()}, out, error);
    bool have_revision = false;
    bool checking = false;
    bool options_ended = false;
    auto operand = [&](const std::string& a) {
        if (checking) {
            out.check_files.push_back(a);
        } else if (!have_revision) {
            // Only the first character counts: "e5" means revision e.
            have_revision = true;
            if (!a.empty()) out.revision = a[0];
        }
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" every argument is an operand, even one starting with '-'.
        if (!options_ended && a == "--") {
            options_ended = true;
            continue;
        }
        if (options_ended) {
            operand(a);
            continue;
        }
        // "--name=value" and "--name value" both work for the long options.
        std::string name = a;
        std::string inline_value;
        bool has_inline = false;
        if (a.rfind("--", 0) == 0) {
            auto eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                inline_value = a.substr(eq + 1);
                has_inline = true;
            }
        }
        auto value = [&](std::string& v) {
            if (has_inline) {
                v = inline_value;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        const bool flag = name == "-h" || name == "--help" || name == "-V" || name == "--version" ||
                          name == "--simulate" || name == "--list" || name == "--check";
        if (flag && has_inline) {
            error = "option " + name + " takes no value";
            return false;
        }
        if (name == "-h" || name == "--help") {
            out.help = true;
        } else if (name == "-V" || name == "--version") {
            out.version = true;
        } else if (name == "--simulate") {
            out.simulate = true;
        } else if (name == "--list") {
            out.list = true;
        } else if (name == "-p" || name == "--port") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "option " + name + " needs a device path";
                return false;
            }
            out.port = v;
        } else if (name == "-C") {
            if (!value(v)) return false;
            out.directory = v;
        } else if (name == "--count-ns") {
            if (!value(v)) return false;
            if (!parse_number<uint64_t>(v, 0, 1'000'000'000, out.count_ns)) {
                error = "bad value for --count-ns: '" + v + "' (a number of nanoseconds, 0 to 1000000000)";
                return false;
            }
        } else if (name == "--rx-timeout") {
            if (!value(v)) return false;
            if (!parse_number<int>(v, 1, 600'000, out.rx_timeout_ms)) {
                error = "bad value for --rx-timeout: '" + v + "' (milliseconds, 1 to 600000)";
                return false;
            }
        } else if (name == "--log") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "option --log needs a directory";
                return false;
            }
            out.log_dir = v;
        } else if (name == "--trace") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "option --trace needs a file";
                return false;
            }
            out.trace_file = v;
        } else if (name == "--check") {
            checking = true;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            operand(a);
        }
    }
    if (checking && out.check_files.empty() && !out.help && !out.version) {
        error = "option --check needs at least one screen file";
        return false;
    }
    return true;
}

std::string port_path(const options& o) {
    if (!o.port.empty()) return o.port;
    if (const char* env = std::getenv("DORVAN_PORT"); env != nullptr && env[0] != '\0') return env;
    return "/dev/ttyS0";
}

}  // namespace dorvan
