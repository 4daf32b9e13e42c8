#pragma once
// The command line:
//   dorvan [OPTIONS] [REVISION]
//   dorvan --check FILE...
//   dorvan plot LOG.csv -o FILE.svg|FILE.png [--from TIME] [--to TIME]
// The first argument that is not an option gives the revision letter (its
// first character); options may stand before or after it. After --check the
// arguments that are not options are screen files. "plot" is a subcommand
// only as the exact first argument ("plot5" or "p" is revision p). "--" ends
// the options: what follows is taken as operands even when it starts with
// '-'. Options without a value refuse one given with '=' ("--help=yes").
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "publish/publish_options.h"

namespace dorvan {

// The options shared with `dorvan read` (the link, --coalesce, -C,
// --profile, --log, --trace, --limits) are the base's.
struct options : run_options {
    char revision = 'd';
    bool help = false;
    bool version = false;
    std::vector<std::string> check_files;  // --check: check these and exit
    bool plot = false;                     // the plot subcommand
    std::string plot_log, plot_output;
    std::string plot_from, plot_to;        // the window's ends as given; empty: open
    bool list = false;         // --list: print the serial ports and exit
    publish_options publish;   // --publish: every sweep to a broker
};

extern const char usage_text[];
extern const char plot_usage_text[];  // dorvan plot --help

// Fills `out` (a value given replaces the one `out` holds, so settings read
// before stay where the command line says nothing); false with a one-line
// reason in `error` for an unknown option or a bad value. A port URL that
// cannot be used is a bad value.
bool parse_options(const std::vector<std::string>& args, options& out, std::string& error);

}  // namespace dorvan
