/*
 * Checks the TAP and JUnit texts built from a set of verify cases, and how those cases judge
 * readings sweep by sweep. Each report test builds a rig, constructs the cases over its items with
 * a planned number of sweeps, feeds results in, and then searches the rendered text for exact
 * fragments. The results and the report refer to the rig and the cases by pointer, so both have to
 * outlive the rendering. The last test covers only how a revision is taken from a screen's file
 * name.
 */
#include "verify/verify_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

// Two items of a screen: a battery with a rule, a counter without; the
// results of `sweeps` sweeps fed in as the read routine hands them.
struct verify_rig {
    // Results and rules are linked by address: sweep() hands out pointers to these elements, so
    // the vector must not grow or be reassigned once a sweep was fed in.
    std::vector<read_item> items;
    limits_file limits;
    std::vector<read_result> results;

    verify_rig(const std::string& label) {
        read_item battery;
        battery.item.loc = 'H';
        battery.item.address = 0x0100;
        battery.item.disp_format = 'A';
        battery.from_screen = true;
        battery.label = label;
        read_item counter = battery;
        counter.item.address = 0x0112;
        counter.item.disp_format = 'R';
        // The angle brackets, ampersand and quotes are there for the XML escaping test; TAP prints
        // them unchanged.
        counter.label = "Loop <count> & \"more\"";
        items = {battery, counter};
        limits = parse_limits("H,0100,A,0 11.5..14.8\n", nullptr);
        // Set only after both assignments above, since the pointer goes into the rules vector held
        // by `limits`; replacing `limits` later would leave it dangling.
        items[0].rule = &limits.rules[0];
    }
    void sweep(verify_cases& cases, uint16_t battery, bool battery_ok) {
        // A failed read carries an error text and a good one carries none; the counter below
        // always reads 7, so only the battery varies between sweeps.
        read_result a{&items[0], battery_ok, battery, battery_ok ? std::vector<std::string>{} : std::vector<std::string>{"Getccom timed out"}, {}};
        read_result b{&items[1], true, 7, {}, {}};
        cases.put(a);
        cases.put(b);
    }
};

verify_report report_of(const verify_cases& cases) {
    verify_report r;
    // Only the address is kept, so the caller's cases must live as long as the returned report.
    r.cases = &cases;
    r.suites = {{"dash_d.scn", "dash_d.limits", std::string(64, 'a')}};
    r.port = "/dev/ttyUSB0";
    r.started = "2026-12-31T23:00:00.000+00:00";
    return r;
}

TEST(VerifyReport, AFailureHasItsYamlBlockAndAHashInALabelIsNoDirective) {
    verify_rig rig("Battery #1 (V)");
    verify_cases cases(rig.items, {0, 0}, 3, nullptr);
    rig.sweep(cases, 230, true);  // 13.75 V
    rig.sweep(cases, 250, true);  // 14.95 V: high
    rig.sweep(cases, 0, false);   // not read
    const std::string tap = tap_report(report_of(cases));
    // rfind with position 0 can match only at the very start, which makes this a "begins with"
    // check.
    EXPECT_EQ(tap.rfind("TAP version 14\n1..2\n", 0), 0u) << tap;
    // Declared as 13 for an older harness, the report is otherwise the same.
    verify_report as_13 = report_of(cases);
    as_13.tap_version = 13;
    // Swaps the first line's version and compares all the text after it, so any other difference
    // between the two versions fails here.
    EXPECT_EQ(tap_report(as_13), "TAP version 13" + tap.substr(std::string("TAP version 14").size()));
    // The range spans only the two good reads; the raw 0 of the failed sweep does not pull the
    // minimum down. Sweeps are numbered from 1.
    EXPECT_NE(tap.find("not ok 1 - Battery \\#1 (V) [H,0100,A,0]: 13.75 to 14.95, not read in sweep 3, limits "
                       "11.5..14.8\n  ---\n  message: \"high in sweep 2; not read in sweep 3\"\n"),
              std::string::npos)
        << tap;
    EXPECT_NE(tap.find("  readings:\n    - \"13.75\"\n    - \"14.95\"\n    - null\n"), std::string::npos) << tap;
    EXPECT_NE(tap.find("  failed_sweeps: [2, 3]\n"), std::string::npos) << tap;
    EXPECT_NE(tap.find("  read_error: \"Getccom timed out\"\n"), std::string::npos) << tap;
    EXPECT_NE(tap.find("ok 2 - Loop <count> & \"more\" [H,0112,R,0]: 7, no limits\n"), std::string::npos) << tap;
}

TEST(VerifyReport, JunitEscapesTextAndCountsEachResult) {
    verify_rig rig("Battery (V)");
    verify_cases cases(rig.items, {0, 0}, 2, nullptr);
    rig.sweep(cases, 250, true);
    rig.sweep(cases, 250, true);
    const std::string xml = junit_report(report_of(cases));
    // Two high sweeps of one item make one failure, as results are counted per item; the counter
    // has no limits and still counts as a test.
    EXPECT_NE(xml.find("<testsuite name=\"dash_d.scn\" tests=\"2\" failures=\"1\" errors=\"0\" skipped=\"0\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("name=\"Loop &lt;count&gt; &amp; &quot;more&quot; [H,0112,R,0]\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure message=\"high in sweeps 1, 2\" type=\"limits\">sweep 1: 14.95 (high)\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<property name=\"revision\" value=\"d\"/>"), std::string::npos) << xml;
}

TEST(VerifyReport, CasesNotFinishedAreNotRunButAFailureStaysOne) {
    verify_rig rig("Battery (V)");
    verify_cases cases(rig.items, {0, 0}, 5, nullptr);
    rig.sweep(cases, 250, true);  // failed at once; then the run stopped
    verify_report r = report_of(cases);
    r.not_run_reason = "interrupted by SIGTERM";
    const std::string tap = tap_report(r);
    EXPECT_NE(tap.find("not ok 1 - "), std::string::npos) << tap;
    // The counter was read once out of five planned sweeps, so its value is shown but the case is
    // marked skipped.
    EXPECT_NE(tap.find("ok 2 - Loop <count> & \"more\" [H,0112,R,0]: 7, no limits # SKIP not run: interrupted by SIGTERM\n"),
              std::string::npos)
        << tap;
    const std::string xml = junit_report(r);
    EXPECT_NE(xml.find("<skipped message=\"not run: interrupted by SIGTERM\"/>"), std::string::npos) << xml;
}

TEST(VerifyCases, NothingReadInTheFirstSweepIsAPcuNotReached) {
    verify_rig rig("Battery (V)");
    verify_cases cases(rig.items, {0, 0}, 5, nullptr);
    read_result a{&rig.items[0], false, 0, {"Getccom returned FALSE value: getscom, part 1"}, {}};
    read_result b{&rig.items[1], false, 0, {"Getccom returned FALSE value: getscom, part 1"}, {}};
    cases.put(a);
    // One failed item does not settle it; the verdict waits until both items of the first sweep
    // have failed.
    EXPECT_FALSE(cases.unreached());
    cases.put(b);
    EXPECT_TRUE(cases.unreached());
    const std::string tap = tap_report(report_of(cases));
    EXPECT_NE(tap.find("Bail out! the PCU could not be reached: nothing was read in the first sweep (Getccom returned "
                       "FALSE value: getscom, part 1)\n"),
              std::string::npos)
        << tap;
}

TEST(VerifyReport, RevisionComesFromTheScreensName) {
    EXPECT_EQ(revision_of("dash_d.scn"), "d");
    EXPECT_EQ(revision_of("/usr/share/dorvan/screens/fault_e.scn"), "e");
    // Only a single letter after the last underscore counts, so "tune" gives no revision, and
    // neither does a name without an underscore.
    EXPECT_EQ(revision_of("tms_tune.scn"), "");
    EXPECT_EQ(revision_of("items"), "");
}

}  // namespace
}  // namespace dorvan
