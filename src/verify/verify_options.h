#pragma once
// The command line of `dorvan verify`, the words after "verify":
//   dorvan verify [--screen FILE...] [ITEM...] [--limits FILE] [--sweeps N]
//                 [--settle SECONDS] [--self-test] [--tap] [--tap-version N]
//                 [--junit FILE]
//                 [link options, --log, --trace, --publish, --profile, -C]
// The options it shares with `dorvan read` are read by read's own parser
// (script/read_options.h), so they take the same values; read's --json,
// --every and --count are not verify's.
#include <cstdint>
#include <string>
#include <vector>

#include "script/read_options.h"

namespace dorvan {

// Exit statuses of `dorvan verify`.
constexpr int verify_status_passed = 0;       // every case passed
constexpr int verify_status_failed = 1;       // a case failed
constexpr int verify_status_bad_usage = 2;    // a bad command line, settings or limits file
constexpr int verify_status_unreached = 3;    // the PCU could not be reached at all

struct verify_options {
    read_options read;       // the items, the port, the records, --limits, --profile
    uint64_t sweeps = 5;
    double settle_s = 0;
    bool self_test = false;
    bool tap = false;        // TAP on standard output (also without --tap when no --junit)
    int tap_version = 14;    // --tap-version: 13 for a harness that knows no later one
    std::string junit_file;  // --junit: JUnit XML to this file
};

extern const char verify_usage_text[];

// Fills `out` from the words after "verify"; false with a one-line reason.
// Without --help an item or a screen file is needed.
bool parse_verify_options(const std::vector<std::string>& args, verify_options& out, std::string& error);

}  // namespace dorvan
