/*
 * Turns the words of a command line into an options value by one of two grammars: a first word
 * `plot` hands the rest to the plot parser, anything else is read as a console run. Both walk the
 * words once, left to right, store what they read straight into `out` and stop at the first error;
 * what must be present is checked after the walk. Help, version and list are only noted as flags
 * for main to act on. For a console run main parses the same words twice, the second time over the
 * settings file's values.
 */
#include "shell/options.h"

#include "cli/arg_scanner.h"
#include "cli/option_values.h"
#include "records/plot_time.h"
#include "serial/port_url.h"

namespace dorvan {

// main prints this with fputs, not as a format, so a percent sign needs no doubling. Nothing ties
// the text to parse_plot: an option added there has to be written in here by hand.
const char plot_usage_text[] =
    "usage: dorvan plot LOG.csv -o FILE.svg|FILE.png [--from TIME] [--to TIME]\n"
    "Draws a value log (dorvan --log) as one small chart per field over a shared\n"
    "time axis: bits and states as steps, volts and numbers as lines, gaps where\n"
    "a read failed or no sweep came for a while. Needs gnuplot.\n"
    "\n"
    "  -o, --output FILE    the picture: .svg or .png\n"
    "      --from TIME      draw from TIME on: 2026-12-24T21:04:05 (ISO 8601, the\n"
    "                       log's UTC offset unless one is given) or 21:04[:05] (a\n"
    "                       clock time of the day of the log's first row)\n"
    "      --to TIME        draw up to TIME, written as for --from\n"
    "      --limits FILE    draw the limits of FILE across the fields' charts\n"
    "                       (default: NAME.limits beside the log's screen NAME.scn)\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "What is left out (a row cut short, cells such as inf or nan) is said in a\n"
    "warning on stderr.\n"
    "Exit status: 0 drawn, 1 the log cannot be read, the window holds no rows or\n"
    "gnuplot fails, 2 for a bad command line.\n";

// The defaults and statuses are written out as plain text, so they must be changed together with
// the code: 253, for one, is status_cannot_open_screen in shell/command_loop.h.
const char usage_text[] =
    "usage: dorvan [OPTIONS] [REVISION]\n"
    "       dorvan read [OPTIONS] ITEM... | --screen FILE   (values for scripts)\n"
    "       dorvan verify [OPTIONS] [--screen FILE...] [ITEM...]   (end-of-line test)\n"
    "       dorvan --check FILE...\n"
    "       dorvan plot LOG.csv -o FILE.svg|FILE.png [--from TIME] [--to TIME]\n"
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
    "                       directory, else from ~/.local/share/dorvan/screens, else\n"
    "                       from the installed screens)\n"
    "      --count-ns N     duration of one count of the pauses, in nanoseconds\n"
    "                       (default 100, a message pause of one second; 0: no pauses)\n"
    "      --rx-timeout MS  receive time-out for one character, in milliseconds\n"
    "                       (default 500); it also bounds the wait to send one\n"
    "                       character\n"
    "      --exchange-timeout MS  the longest one whole exchange may take, in\n"
    "                       milliseconds (default 20 receive time-outs)\n"
    "      --log DIR        keep a value log in DIR: a CSV file per screen load, named\n"
    "                       after the screen and the time, one row per sweep\n"
    "      --limits FILE    judge the values by the limits in FILE (default:\n"
    "                       NAME.limits beside the screen file NAME.scn)\n"
    "      --trace FILE     append a protocol trace to FILE: one line per exchange\n"
    "                       (command, echoes, reply, times, result) and port event\n"
    "      --publish mqtt://[USER@]HOST[:PORT]/TOPIC\n"
    "                       publish every completed sweep as JSON on TOPIC (QoS 1),\n"
    "                       \"online\"/\"offline\" retained on TOPIC/status; mqtts:// for\n"
    "                       TLS (port 8883); the password from $DORVAN_MQTT_PASSWORD\n"
    "                       or --publish-password-file\n"
    "      --publish-ca FILE\n"
    "                       the CA of the broker's certificate (default: the system's)\n"
    "      --publish-password-file FILE\n"
    "                       the broker password: the first line of FILE\n"
    "      --publish-every SECONDS\n"
    "                       publish at most the latest sweep of each interval\n"
    "      --coalesce       read fields of the same word (location and address) once\n"
    "                       per sweep\n"
    "      --check FILE...  check screen files and exit (status 0 clean, 1 warnings,\n"
    "                       2 a file cannot be read)\n"
    "      --profile NAME   use the settings of [NAME] in the settings file as well\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Keys: d dashboard, f fault screen, c custom screen, space clear fields,\n"
    "      t communications self-test, x exit.\n"
    "Settings: ~/.config/dorvan/config ($XDG_CONFIG_HOME/dorvan/config), lines\n"
    "\"name = value\" named as the long options (screens for -C, revision), then\n"
    "[NAME] profiles; relative paths in it are taken from the directory dorvan\n"
    "starts in. The command line wins over --profile, --profile over\n"
    "$DORVAN_PORT, $DORVAN_PORT over the settings for every run.\n"
    "Exit status: 0 after the exit key, 253 when a screen file cannot be opened,\n"
    "             1 when the terminal, the serial port or the log directory cannot\n"
    "             be used or a plot fails, 2 for a bad command line or settings\n"
    "             file.\n"
    "\n"
    "dorvan read prints the values of items (H,0100,A,0 as in a screen file) or of\n"
    "a screen file's fields, one line each (--json: JSON Lines), once or --every\n"
    "SECONDS for --count N rounds, with no terminal. Its options (those of the\n"
    "link, --log, --trace, --publish, -C, --profile and its own) and its exit\n"
    "statuses: dorvan read --help.\n";

namespace {

// "plot LOG.csv -o FILE": args without the word plot.
bool parse_plot(const std::vector<std::string>& args, options& out, std::string& error) {
    // Set before any word is read: when parsing fails, main looks at this flag to name `dorvan
    // plot` in the error line. It also keeps main from applying the settings file, so a plot is
    // described by its own words alone.
    out.plot = true;
    arg_scanner sc(args);
    while (sc.next()) {
        const std::string& name = sc.name();
        if (!sc.is_option()) {
            // An empty plot_log stands for "none taken yet". An empty operand is therefore refused
            // too: stored, it would leave the place open for a second name.
            if (!out.plot_log.empty() || name.empty()) {
                error = "plot takes one log file";
                return false;
            }
            out.plot_log = name;
        } else if (name == "-h" || name == "--help") {
            if (!sc.no_value(error)) return false;
            out.help = true;
        } else if (name == "-o" || name == "--output") {
            if (!take_text(sc, out.plot_output, "a picture file name", error)) return false;
        } else if (name == "--limits") {
            if (!take_text(sc, out.limits_file, "a file name", error)) return false;
        } else if (name == "--from" || name == "--to") {
            std::string v;
            if (!sc.value(v, error)) return false;
            plot_time t;
            // The parse only checks the form, and `t` is dropped; the text itself is kept. A clock
            // time such as 21:04 belongs to the day of the log's first row, which is not known
            // before the log is read. Given twice, the later --from or --to replaces the earlier
            // one.
            if (!parse_plot_time(v, t)) {
                error = bad_value_error(name, v, "ISO 8601 as 2026-12-24T21:04:05, or a clock time as 21:04:05");
                return false;
            }
            (name == "--from" ? out.plot_from : out.plot_to) = v;
        } else {
            error = sc.unknown();
            return false;
        }
    }
    // Checked after the walk, so the log and -o may come in either order, and --help needs
    // neither. An error met during the walk has already returned, so help does not excuse a
    // misspelt option.
    if (!out.help && (out.plot_log.empty() || out.plot_output.empty())) {
        error = "plot needs a value log and a picture to draw it in (-o FILE)";
        return false;
    }
    return true;
}

}  // namespace

// `out` is never reset here: a field that no word names keeps the value the caller put in.
// settings_then_command_line depends on this to lay the command line over the settings file. After
// false, `out` holds what was read up to the error.
bool parse_options(const std::vector<std::string>& args, options& out, std::string& error) {
    // Only the first word selects plot. Later on it is a plain operand: `-h plot` asks for the
    // console's help and sets revision p.
    if (!args.empty() && args[0] == "plot") return parse_plot({args.begin() + 1, args.end()}, out, error);
    // Local to the call, not judged from out.revision, so that the operand replaces a revision
    // already set from the settings file.
    bool have_revision = false;
    // Once --check is seen, each later operand is a file, while options are still read as options.
    // `e --check a.scn b.scn` gives revision e and two files; `--check a.scn e` gives two files,
    // a.scn and e, and leaves the revision alone.
    bool checking = false;
    arg_scanner sc(args);
    while (sc.next()) {
        const std::string& name = sc.name();
        if (!sc.is_option()) {
            if (checking) {
                out.check_files.push_back(name);
            } else if (!have_revision) {
                // Only the first character counts: "e5" means revision e.
                have_revision = true;
                // An empty operand takes the revision's place but leaves the letter as it was. Its
                // name[0] would be a NUL, and console_main puts the letter into the screen's file
                // name.
                if (!name.empty()) out.revision = name[0];
            }
        } else if (name == "-h" || name == "--help") {
            if (!sc.no_value(error)) return false;
            out.help = true;
        } else if (name == "-V" || name == "--version") {
            if (!sc.no_value(error)) return false;
            out.version = true;
        } else if (is_run_option(name)) {
            // Options claimed by is_run_option, and by is_publish_option below, are read by their
            // own functions. A name that none of the tests in this chain claims ends as unknown.
            if (!take_run_option(sc, out, usable_port, error)) return false;
        } else if (name == "--list") {
            if (!sc.no_value(error)) return false;
            out.list = true;
        } else if (name == "--check") {
            if (!sc.no_value(error)) return false;
            checking = true;
        } else if (is_publish_option(name)) {
            // Only gathered here: console_main hands out.publish to prepare_publish, once --check
            // and plot have had their turn, and a failure there also ends with status 2.
            if (!take_publish_option(sc, out.publish, error)) return false;
        } else {
            error = sc.unknown();
            return false;
        }
    }
    // Left until the walk is over because the files follow --check. With --help or --version
    // nothing is checked, so the missing file does not matter.
    if (checking && out.check_files.empty() && !out.help && !out.version) {
        error = "option --check needs at least one screen file";
        return false;
    }
    return true;
}

}  // namespace dorvan
