#pragma once
// A run of rounds of reads as `dorvan read` and `dorvan verify` make it:
// the items of the command line and the screen files with their limits, the
// port (or the simulated PCU) opened, the stop signals, the protocol trace,
// the value log and the broker, and the rounds read through the console's
// own readers (script/read_round.h). What the results become is the
// caller's: they reach `out` after the value log and the broker had them.
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/pacer.h"
#include "limits/limits_load.h"
#include "records/log_table.h"
#include "script/read_options.h"
#include "script/read_round.h"
#include "serial/serial_link.h"

namespace dorvan {

// One screen file the items came from.
struct item_screen {
    std::string name;  // as given
    std::string path;  // where it was found
};

struct run_items {
    std::vector<read_item> items;
    std::vector<log_column> columns;           // the value log's column of each item
    std::vector<int> screen_of;                // per item: its index in screens, -1 for a command-line item
    std::vector<item_screen> screens;
    std::deque<loaded_limits> limits;          // the limits files in use; the items' rules point here
    bool judged = false;                       // a limits file is in use
};

// Every item of the command line and the screen files, in order; then the
// limits: the file of --limits for every item, else each screen file's own
// limits file beside it (when it has one). False after telling on stderr,
// prefixed "dorvan", a screen file that cannot be read or holds no item, or
// a limits file that cannot be read or has problems (each as
// FILE:LINE:COL: message).
bool collect_run_items(const read_options& opt, run_items& out);

// The screen file whose items are read, when they are one file's.
std::string single_screen(const read_options& opt);

struct round_hooks {
    result_sink& out;
    // Once the port is open and before the first round; false: no round is
    // read (the run ends with `status_before`).
    std::function<bool(serial_link&, pacer&, run_control&)> before;
    int status_before = 0;
    // Asked with every stop request as well: true ends the run.
    std::function<bool()> stop_also;
    const char* program = "dorvan read";  // names the port's notice on stderr
};

struct round_outcome {
    bool opened = false;  // everything was opened and the rounds were read
    int status = 0;       // when !opened: the exit status of the failure told
    read_tally tally;
    bool undelivered = false;  // rounds did not all reach the broker (said on stderr)
    std::string log_stopped;   // why the value log is incomplete; "" when it is not
    std::string trace_lost;    // what the trace left out; "" when nothing
};

// Opens what `opt` asks for, reads the rounds of `plan` and closes it all
// again. A stop signal that comes is kept for the caller (stop_signals).
round_outcome run_rounds(const read_options& opt, run_items& items, const read_plan& plan, round_hooks& hooks);

// Tells `line` on stderr as "dorvan: LINE" and returns `status`.
int fail(int status, const std::string& line);

// From cron or a rig a standard descriptor may come closed; the next open
// would take its number, and the output would go to the serial port. True
// when standard output was closed: the run then has no output to use.
bool keep_standard_descriptors();

}  // namespace dorvan
