/*
 * Parses the words after "read" into read_options in a single pass. Each word is either an item,
 * parsed on the spot, or an option, which goes to the branch that knows it; options shared with
 * other commands and the publishing options are passed to their own parsers. Items and screen
 * files are appended to one list, so their order on the command line is kept. The first bad word
 * ends the pass with a reason in error.
 */
#include "script/read_options.h"

#include "cli/arg_scanner.h"
#include "cli/option_values.h"
#include "serial/port_url.h"

namespace dorvan {

// One string made of adjacent literals. A const array at namespace scope would be local to this
// source file; the extern declaration in the header is what lets others link to it. Several facts
// are written here a second time and must change together with the code: the default of one round
// is count's initial value in read_options, "R and 0 for the first" is first_item_defaults, and
// the exit statuses are the read_status constants.
const char read_usage_text[] =
    "usage: dorvan read [OPTIONS] ITEM...\n"
    "       dorvan read [OPTIONS] --screen FILE [ITEM...]\n"
    "Reads values from the PCU for scripts: one line per item read, no terminal\n"
    "needed.\n"
    "\n"
    "  ITEM                 a field marker without its brackets, LOCATION,ADDRESS[,FORMAT[,BIT]]:\n"
    "                       H,0100,A,0 (HC11 word at 0100 in volts), T,0012,K (TMS320),\n"
    "                       X,1,B,15 (bit 15 of fault word 1); a format or bit left out\n"
    "                       is that of the item before (R and 0 for the first)\n"
    "      --screen FILE    read every item of a screen file, each with its label\n"
    "                       (found as the console finds screen files)\n"
    "  -p, --port DEVICE    serial device of the PCU (default: $DORVAN_PORT, else /dev/ttyS0)\n"
    "      --simulate       read from the built-in simulated PCU instead of a device\n"
    "      --json           one JSON object per line: time, location, address, format,\n"
    "                       bit, raw, value, label, result, message\n"
    "      --coalesce       read items of the same word (location and address) once\n"
    "                       per round\n"
    "      --every SECONDS  read all items again every SECONDS (fractions allowed)\n"
    "                       until interrupted (Ctrl-C, SIGTERM) or --count rounds are done\n"
    "      --count N        stop after N rounds (default 1)\n"
    "      --count-ns N     duration of one count of the pauses, in nanoseconds\n"
    "                       (default 100; 0: no waits)\n"
    "      --rx-timeout MS  receive time-out for one character, in milliseconds\n"
    "                       (default 500)\n"
    "      --exchange-timeout MS  the longest one whole exchange may take, in\n"
    "                       milliseconds (default 20 receive time-outs)\n"
    "      --log DIR        keep a value log in DIR, as the console does: one CSV file\n"
    "                       per run, one row per round\n"
    "      --trace FILE     append the protocol trace to FILE, as the console does\n"
    "      --limits FILE    judge every value by the limits in FILE (default: NAME.limits\n"
    "                       beside each screen file NAME.scn, when there is one)\n"
    "  -C DIR               change to DIR first\n"
    "      --profile NAME   use the settings of [NAME] in the settings file as well\n"
    "      --publish mqtt://[USER@]HOST[:PORT]/TOPIC\n"
    "                       publish every round as one JSON message on TOPIC (QoS 1),\n"
    "                       \"online\"/\"offline\" retained on TOPIC/status; mqtts:// for\n"
    "                       TLS (port 8883); the password from $DORVAN_MQTT_PASSWORD\n"
    "                       or --publish-password-file; the broker's state on stderr\n"
    "      --publish-ca FILE\n"
    "                       the CA of the broker's certificate (default: the system's)\n"
    "      --publish-password-file FILE\n"
    "                       the broker password: the first line of FILE\n"
    "      --publish-every SECONDS\n"
    "                       publish at most the latest sweep of each interval\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "The settings for every run and those of --profile come from the settings file\n"
    "~/.config/dorvan/config, as for the console; read takes those it has options\n"
    "for.\n"
    "Each line, in columns separated by tabs: the item; the value as the value log\n"
    "holds it (13.80, 0 or 1, an integer, a state name), empty when the read\n"
    "failed; the value as the screen shows it (\"[ 13.80]\"), or \"failed: \" and the\n"
    "reason; for screen items, the label; with limits, the verdict (ok, low, high,\n"
    "warn-low, warn-high, unexpected, not-read; - for an item without a rule).\n"
    "Exit status: 0 every read succeeded, 3 some read failed (no value is given\n"
    "             for it), 4 an item was outside its limits in the last round,\n"
    "             1 the serial port or the output cannot be used (nor the log\n"
    "             directory or the trace file), 2 a bad command line, settings\n"
    "             file or limits file, 5 rounds not all delivered to the broker\n"
    "             (--publish), 6 the value log stopped or the trace left lines\n"
    "             out (disk full, file too large, file removed; stderr says\n"
    "             which and why); when several apply, the smallest, and stderr\n"
    "             says each; ended by SIGINT or SIGTERM, as that signal ends a\n"
    "             program.\n";

// Adds one demand to parse_read_words: something to read. Sources already in out before the call
// count too, and a request for help is excused, so "--help" alone succeeds.
bool parse_read_options(const std::vector<std::string>& args, read_options& out, std::string& error) {
    if (!parse_read_words(args, out, error)) return false;
    if (!out.help && out.sources.empty()) {
        error = "no item to read";
        return false;
    }
    return true;
}

// Works on out as it finds it: a value option overwrites what is there, while items and screen
// files are added. On failure, the words before the bad one have already taken effect, so out is
// then only partly updated.
bool parse_read_words(const std::vector<std::string>& args, read_options& out, std::string& error) {
    // Lives for one call, so the first item of each call starts from the defaults again. Options
    // and screen files in between do not touch it: in "H,0100,A,3 --json T,0012" the second item
    // still gets format A and bit 3.
    marker_values carried = first_item_defaults;
    arg_scanner sc(args);
    while (sc.next()) {
        const std::string& name = sc.name();
        if (!sc.is_option()) {
            // screen_file stays empty here, which is how a reader of sources tells an item from a
            // screen file.
            item_source source;
            if (!parse_read_item(name, carried, source.item, error)) return false;
            out.sources.push_back(std::move(source));
            continue;
        }
        if (name == "-h" || name == "--help") {
            if (!sc.no_value(error)) return false;
            // The scan goes on after help, so a bad word later on the line still makes the call
            // fail.
            out.help = true;
        } else if (name == "--json") {
            if (!sc.no_value(error)) return false;
            out.json = true;
        } else if (is_run_option(name)) {
            // out is passed as its run_options base, so the shared options land in the same object
            // as those of read itself.
            if (!take_run_option(sc, out, usable_port, error)) return false;
        } else if (name == "--screen") {
            // Only the name is stored, at its place among the items; the file is not opened here,
            // so a missing one is not noticed by this parser.
            item_source source;
            if (!take_text(sc, source.screen_file, "a file name", error)) return false;
            out.sources.push_back(std::move(source));
        } else if (name == "--every") {
            if (!take_number(sc, "seconds", 0.0, 1e6, out.every_s, error)) return false;
            // every_s is 0 by default, so the value alone could not tell "--every 0" from no
            // option at all; the flag can.
            out.every_given = true;
        } else if (name == "--count") {
            // At least one round, at most 4294967295. The bounds are spelled as uint64_t to match
            // the type of count.
            if (!take_number(sc, "rounds", uint64_t{1}, uint64_t{4'294'967'295u}, out.count, error)) return false;
            // Likewise, "--count 1" and no --count both leave count at 1, and only this flag tells
            // them apart.
            out.count_given = true;
        } else if (is_publish_option(name)) {
            if (!take_publish_option(sc, out.publish, error)) return false;
        } else {
            error = sc.unknown();
            return false;
        }
    }
    return true;
}

}  // namespace dorvan
