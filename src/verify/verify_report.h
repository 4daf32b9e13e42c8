#pragma once
// The reports of a verify run, pure: TAP version 14 and JUnit XML.
//
// TAP: the plan, then one test line per case in order (the self-test's two
// parts first when it ran), each
//   ok 3 - Battery (V) [H,0100,A,0]: 13.92 to 14.10, limits 11.5..14.8
// with the readings (lowest to highest for numbers, the values seen for
// states and bits) and the rule; a failure is followed by a YAML block with
// the readings of every sweep, their verdicts, the band and the failed
// sweeps. A case not run is "ok ... # SKIP not run: REASON". A PCU not
// reached is "Bail out!" with the reason, after the plan.
//
// JUnit: <testsuites> with one <testsuite> per screen file (and one for
// the command line's items, one for the self-test and the reachability),
// one <testcase> per item; <failure> with a message and the readings,
// <skipped> for a case not run, <error> for a PCU not reached; each
// suite's <properties> give the port, the PCU's software revision (from
// the screen's name, dash_d.scn being revision d), the limits file and its
// SHA-256, the time stamp and the time taken.
#include <string>
#include <vector>

#include "verify/verify_cases.h"

namespace dorvan {

struct self_test_part {
    std::string name;                // "HC11", "TMS320"
    bool passed = false;
    std::vector<std::string> lines;  // what the test showed
};

struct report_suite {
    std::string name;           // the screen file as named; "items" for the command line's
    std::string limits_path;    // "" without limits
    std::string limits_sha256;  // of the file's bytes, in hexadecimal
};

struct verify_report {
    const verify_cases* cases = nullptr;
    std::vector<report_suite> suites;  // by screen index
    report_suite items_suite;          // the command line's items
    std::string port;
    std::string started;               // ISO 8601, local time
    double seconds = 0;                // the time taken
    bool self_test_run = false;
    std::vector<self_test_part> self_test;
    std::string not_run_reason;        // why the cases without all sweeps were not run
    int tap_version = 14;              // the version the TAP report declares (13 or 14)
};

std::string tap_report(const verify_report& report);
std::string junit_report(const verify_report& report);

// The revision letter of a screen name dash_X.scn or fault_X.scn (any
// name NAME_X.EXT); "" for any other name.
std::string revision_of(const std::string& screen_name);

}  // namespace dorvan
