#include "shell/options.h"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace dorvan {

const char usage_text[] =
    "usage: dorvan [OPTIONS] [REVISION]\n"
    "Operator's diagnostic console for the PCU, over its serial command monitor.\n"
    "\n"
    "  REVISION             its first character is the PCU software revision letter\n"
    "                       (default d): screens dash_<letter>.scn and fault_<letter>.scn\n"
    "  -p, --port DEVICE    serial device of the PCU (default: $DORVAN_PORT, else /dev/ttyS0)\n"
    "      --simulate       run against the built-in simulated PCU instead of a device\n"
    "  -C DIR               change to DIR first (screen files are read from the current\n"
    "                       directory)\n"
    "      --count-ns N     duration of one count of the busy-waits, in nanoseconds\n"
    "                       (default 100, a message pause of one second; 0: no pauses)\n"
    "      --rx-timeout MS  receive time-out for one character, in milliseconds\n"
    "                       (default 500); it also bounds the wait to send one\n"
    "                       character\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Keys: d dashboard, f fault screen, c custom screen, space clear fields,\n"
    "      t communications self-test, x exit.\n"
    "Exit status: 0 after the exit key, 253 when a screen file cannot be opened,\n"
    "             1 when the terminal or the serial port cannot be used, 2 for a bad\n"
    "             command line.\n";

namespace {

template <typename T>
bool parse_number(const std::string& text, T low, T high, T& out) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
    out = v;
    return true;
}

}  // namespace

bool parse_options(const std::vector<std::string>& args, options& out, std::string& error) {
    bool have_revision = false;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" every argument is an operand, even one starting with '-'.
        if (!options_ended && a == "--") {
            options_ended = true;
            continue;
        }
        if (options_ended) {
            if (!have_revision) {
                have_revision = true;
                if (!a.empty()) out.revision = a[0];
            }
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
                          name == "--simulate";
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
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (!have_revision) {
            // Only the first character counts: "e5" means revision e.
            have_revision = true;
            if (!a.empty()) out.revision = a[0];
        }
    }
    return true;
}

std::string port_path(const options& o) {
    if (!o.port.empty()) return o.port;
    if (const char* env = std::getenv("DORVAN_PORT"); env != nullptr && env[0] != '\0') return env;
    return "/dev/ttyS0";
}

}  // namespace dorvan
