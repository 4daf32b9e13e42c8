#pragma once
// The command line of `dorvan read`, the words after "read":
//   dorvan read [OPTIONS] ITEM...
//   dorvan read [OPTIONS] --screen FILE [ITEM...]
// Options and items may come in any order; "--" ends the options. Items are
// parsed here (read_item.h), screen files are only named: reading them is
// the caller's.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "publish/publish_options.h"
#include "script/read_item.h"

namespace dorvan {

// Exit statuses of `dorvan read`.
constexpr int read_status_ok = 0;           // every read succeeded
constexpr int read_status_unusable = 1;     // the serial port or the output cannot be used
constexpr int read_status_bad_usage = 2;    // a bad command line
constexpr int read_status_failed = 3;       // some read failed
constexpr int read_status_outside = 4;      // an item was outside its limits in the last round
constexpr int read_status_undelivered = 5;  // rounds not all delivered to the broker (--publish)
constexpr int read_status_record_stopped = 6;  // the value log or the trace is incomplete

// Where the items come from, in command-line order: an item, or a screen
// file whose every item is read.
struct item_source {
    std::string screen_file;  // empty: `item` is the source
    read_item item;
};

// The options shared with the console (the link, --coalesce, -C, --profile,
// --log, --trace, --limits) are the base's.
struct read_options : run_options {
    bool json = false;
    bool every_given = false;
    double every_s = 0;
    bool count_given = false;
    uint64_t count = 1;
    std::vector<item_source> sources;
    publish_options publish;   // --publish: every round to a broker
    bool help = false;
};

extern const char read_usage_text[];

// Fills `out` from the words after "read" (a value given replaces the one
// `out` holds; items are added). False with a one-line reason in `error` for
// an unknown option, a bad value (a port URL that cannot be used too), a bad
// item or no item at all (unless help was asked for).
bool parse_read_options(const std::vector<std::string>& args, read_options& out, std::string& error);

// The same without the need for an item: for settings given apart from the
// command line.
bool parse_read_words(const std::vector<std::string>& args, read_options& out, std::string& error);

}  // namespace dorvan
