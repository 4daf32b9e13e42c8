#pragma once
// The options of a run against the PCU that the console and `dorvan read`
// both take, read one way for both:
//   the link's (cli/link_options.h)
//       --coalesce          each word (location and address) read once per sweep
//   -C DIR                  change to DIR first
//       --profile NAME      the settings file's profile for this run
//       --log DIR           a value log in DIR
//       --trace FILE        the protocol trace, appended to FILE
//       --limits FILE       the limits of every item
// Each program's options struct holds these as its base, and its parser
// hands these names to take_run_option; the help texts stay the programs'
// own, as what the options do differs in words (a sweep, a round).
#include <string>

#include "cli/arg_scanner.h"
#include "cli/link_options.h"

namespace dorvan {

struct run_options {
    link_options link;         // -p, --simulate, --rx-timeout, --exchange-timeout, --count-ns
    bool coalesce = false;     // --coalesce: each word read once per sweep or round
    std::string directory;     // -C: change here first
    std::string profile;       // --profile: the settings file's profile for this run
    std::string log_dir;       // --log: value logs go here
    std::string trace_file;    // --trace: the protocol trace, appended to this file
    std::string limits_file;   // --limits: the limits of every item; else NAME.limits beside each screen file
};

// The names take_run_option handles.
bool is_run_option(const std::string& name);

// Takes the current option (one of is_run_option) into `out`; false with a
// one-line reason for a missing or bad value (take_link_option's for the
// link's, "option --log needs a directory" for an empty one), or a value
// given to --coalesce.
bool take_run_option(arg_scanner& sc, run_options& out, port_check usable_port, std::string& error);

}  // namespace dorvan
