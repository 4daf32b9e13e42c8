/*
 * Holds the help text of the verify command and turns its command line into verify_options. One
 * pass over the words sorts them: verify's own options are checked and stored at once, while
 * operands and all other options are gathered in their order. That remainder then goes to read's
 * parser in one call, which fills the nested read options. Only after it can the check for at
 * least one item or screen file be made.
 */
#include "verify/verify_options.h"

#include "cli/arg_scanner.h"
#include "cli/option_values.h"

namespace dorvan {

// The defaults and exit statuses given here repeat verify_options and the verify_status constants
// by hand, so a change to either has to be made in both places.
const char verify_usage_text[] =
    "usage: dorvan verify [OPTIONS] [--screen FILE...] [ITEM...]\n"
    "The end-of-line test of one PCU: every item is read in N sweeps and judged\n"
    "by its limits; a report in TAP on standard output and, with --junit, in\n"
    "JUnit XML.\n"
    "\n"
    "  ITEM                 a field marker without its brackets, as for dorvan read\n"
    "      --screen FILE    every item of a screen file (repeatable), judged by\n"
    "                       NAME.limits beside FILE NAME.scn, when there is one\n"
    "      --limits FILE    judge every item by the limits in FILE instead\n"
    "      --sweeps N       read every item N times (default 5)\n"
    "      --settle SECONDS wait this long before the first sweep (default 0)\n"
    "      --self-test      run the communications self-test first; when it fails,\n"
    "                       no sweep is made\n"
    "      --tap            the TAP report on standard output (the default; with\n"
    "                       --junit and without --tap, standard output stays empty)\n"
    "      --tap-version N  the TAP version the report declares, 14 (the default)\n"
    "                       or 13, for a harness that knows no later one (the\n"
    "                       report uses nothing that 14 added)\n"
    "      --junit FILE     write the JUnit XML report to FILE\n"
    "  -p, --port DEVICE    serial device of the PCU, and the other options of\n"
    "                       dorvan read: --simulate, --rx-timeout,\n"
    "                       --exchange-timeout, --count-ns, --coalesce, --log,\n"
    "                       --trace, --publish, --profile, -C\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "A case passes when its item was read in every sweep and every reading was\n"
    "inside its limits (a warning band counts as inside); an item without a\n"
    "rule passes when read.\n"
    "Exit status: 0 every case passed, 1 a case failed, 3 the PCU could not be\n"
    "             reached (nothing read in the first sweep), 2 a bad command\n"
    "             line, settings file or limits file; ended by SIGINT or\n"
    "             SIGTERM, as that signal ends a program, with the report\n"
    "             written and the unfinished cases not run.\n";

// On false, `out` may already hold options that came before the bad one, so it is to be used only
// after true.
bool parse_verify_options(const std::vector<std::string>& args, verify_options& out, std::string& error) {
    // Verify's own options here; the rest, in their order, to read's parser
    // (an option's value given apart follows it as an operand).
    std::vector<std::string> shared;
    // For example, --port /dev/ttyUSB0 --sweeps 3 --limits a.limits leaves --port /dev/ttyUSB0
    // --limits a.limits in `shared`, each value still behind its option.
    arg_scanner sc(args);
    while (sc.next()) {
        const std::string& name = sc.name();
        if (!sc.is_option()) {
            shared.push_back(name);
            continue;
        }
        if (name == "--sweeps") {
            // The minimum of 1 matters: with 0 sweeps, verify_case::result would pass a case that
            // has no reading at all.
            if (!take_number(sc, "sweeps", uint64_t{1}, uint64_t{1'000'000}, out.sweeps, error)) return false;
        } else if (name == "--settle") {
            if (!take_number(sc, "seconds", 0.0, 86400.0, out.settle_s, error)) return false;
        } else if (name == "--self-test") {
            if (!sc.no_value(error)) return false;
            out.self_test = true;
        } else if (name == "--tap") {
            if (!sc.no_value(error)) return false;
            out.tap = true;
        } else if (name == "--tap-version") {
            if (!take_number(sc, "version", 13, 14, out.tap_version, error)) return false;
        } else if (name == "--junit") {
            if (!take_text(sc, out.junit_file, "a file name", error)) return false;
        } else if (name == "--json" || name == "--every" || name == "--count") {
            // Refused by name here, as the last branch would otherwise hand them on to read's
            // parser, whose options they are.
            error = "option " + name + " is dorvan read's, not verify's";
            return false;
        } else {
            // A misspelled option lands here too; refusing it is left to parse_read_words.
            shared.push_back(sc.arg());
        }
    }
    if (!parse_read_words(shared, out.read, error)) return false;
    // This needs the help flag that parse_read_words has just set: --help alone is accepted
    // without an item, --sweeps 3 alone is not.
    if (!out.read.help && out.read.sources.empty()) {
        error = "no item to verify";
        return false;
    }
    return true;
}

}  // namespace dorvan
