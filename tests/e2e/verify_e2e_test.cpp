// `dorvan verify` end to end: the real binary against pcu-sim, its reports
// read by the real consumers (prove, a JUnit reader, xmllint).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

using nlohmann::json;

// Asks sh through `command -v`, which exits 0 when it finds the name. The name goes into the shell
// text unquoted, so pass a plain program word, as the callers do.
bool have(const char* program) {
    return run_to_end({"sh", "-c", std::string("command -v ") + program}, child_options().from_path(), patience)
               .status == 0;
}

// The shipped limits files beside the shipped screens in the work dir.
void copy_limits(const work_dir& dir) {
    // copy_file is called without an overwrite option and so throws if the target exists: call
    // this once per work dir, before a test writes limits of its own.
    for (const auto& e : std::filesystem::directory_iterator(screens_dir))
        if (e.path().extension() == ".limits") std::filesystem::copy_file(e.path(), dir.file(e.path().filename()));
}

run_result verify(const work_dir& dir, std::vector<std::string> args) {
    // `verify` has to be the first word after the binary to be taken as the command, so it goes in
    // at the front, with the work dir behind it and the test's own arguments last. A copy of args
    // is changed, not the caller's vector; ProveAgreesOnEveryCase relies on that when it hands the
    // same list to prove().
    args.insert(args.begin(), {dorvan_binary, "verify", "-C", dir.path()});
    return run_to_end(args, child_options(), patience);
}

// The numbers of the TAP lines "not ok N", and the plan's count.
struct tap_summary {
    std::set<int> failed;
    // Stays -1 when no plan line is found, which keeps a missing plan apart from an empty one,
    // `1..0`.
    int planned = -1;
    // Counts passed, failed and skipped cases alike, so on a complete report it equals the plan's
    // count.
    int lines = 0;
    int skipped = 0;
    std::vector<std::string> failed_lines;
};

tap_summary read_tap(const std::string& out) {
    tap_summary s;
    std::istringstream in(out);
    std::string line;
    // Both patterns have to match a whole line. The indented diagnostics under a failed case ("
    // message: ...") therefore count as nothing, and a result without " - " and a description is
    // not counted either.
    const std::regex test(R"((not )?ok (\d+) - .*)"), plan(R"(1\.\.(\d+))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, plan)) s.planned = std::stoi(m[1]);
        // A plan line gets here too; it does not match the test pattern, so it is passed over once
        // its count is stored.
        if (!std::regex_match(line, m, test)) continue;
        ++s.lines;
        if (line.find(" # SKIP ") != std::string::npos) ++s.skipped;
        // Group 1 is the optional "not ", so it takes part in the match for failed cases alone:
        // "not ok 20 - DSP..." adds 20 to the set, "ok 20 - DSP..." adds nothing.
        if (m[1].matched) {
            s.failed.insert(std::stoi(m[2]));
            s.failed_lines.push_back(line);
        }
    }
    return s;
}

// prove's own account of a run of `dorvan verify --tap ARGS`: its output.
bool harness_knows_tap14();

// prove running `dorvan verify --tap` as its test program; a harness that
// knows no TAP after 13 is given the report as version 13.
run_result prove(const work_dir& dir, const std::vector<std::string>& args) {
    // exec replaces the shell by dorvan, so prove gets the exit status and output of dorvan itself
    // with no shell in between. The paths are quoted because this text is parsed again by /bin/sh.
    std::string script = "exec " + sh_quote(dorvan_binary) + " verify --tap -C " + sh_quote(dir.path());
    if (!harness_knows_tap14()) script += " --tap-version 13";
    for (const std::string& a : args) script += " " + sh_quote(a);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // prove opens the script.
    std::ofstream(dir.file("verify.t")) << script << "\n";
    // --exec has prove run the script with sh instead of perl. -v passes the TAP lines on into the
    // output, which helps when a failed check prints it.
    return run_to_end({"prove", "-v", "--exec", "/bin/sh", dir.file("verify.t")}, child_options().from_path(),
                      patience);
}

// The test numbers prove lists as failed ("Failed tests:  3, 20" or
// "Failed test:  20"; ranges as 3-5).
std::set<int> prove_failed(const std::string& out) {
    std::set<int> failed;
    const std::regex line(R"(Failed tests?:\s+([0-9, -]+))");
    std::smatch m;
    // The first list in the output is the one used, which suits a run of one test script. Without
    // a list the set is empty, and that compares equal to the failures of a passing run.
    if (!std::regex_search(out, m, line)) return failed;
    std::istringstream list(m[1].str());
    std::string part;
    while (std::getline(list, part, ',')) {
        const auto dash = part.find('-');
        if (dash == std::string::npos) {
            failed.insert(std::stoi(part));
        } else {
            // A range is opened out with both ends included: "3-5, 20" gives 3, 4, 5 and 20.
            // std::stoi skips the blank left after each comma.
            for (int k = std::stoi(part.substr(0, dash)); k <= std::stoi(part.substr(dash + 1)); ++k) failed.insert(k);
        }
    }
    return failed;
}

// TAP::Harness reads "TAP version 14" from 3.48 on (Debian 13's perl);
// before, it calls the version line a parse error.
bool harness_knows_tap14() {
    const run_result v = run_to_end({"prove", "--version"}, child_options().from_path(), patience);
    std::smatch m;
    // Output without a readable version counts as an old harness, so prove() then asks for version
    // 13.
    if (!std::regex_search(v.out, m, std::regex(R"(TAP::Harness v(\d+)\.(\d+))"))) return false;
    const int major = std::stoi(m[1]), minor = std::stoi(m[2]);
    // The two parts are compared as whole numbers, not as a decimal: 3.48 and 4.0 pass, 3.47 does
    // not, and neither would 3.5, whose minor part is 5.
    return major > 3 || (major == 3 && minor >= 48);
}

// Checked apart from prove's exit status, because a run with failed cases exits nonzero anyway and
// would hide a report that prove could not parse.
bool no_parse_error(const std::string& out) { return out.find("Parse errors") == std::string::npos; }

// GoogleTest builds a new fixture object for each test, so each has its own `dir`, with the
// shipped limits copied in before the body runs. Tests that need other limits write over
// dash_d.limits there.
class DorvanVerify : public ::testing::Test {
protected:
    void SetUp() override { copy_limits(dir); }
    work_dir dir;
};

TEST_F(DorvanVerify, TheShippedDashboardPassesAgainstTheSimulatedPcu) {
    pcu_sim sim(dir, {});
    const run_result run = verify(dir, {"--port", sim.link(), "--count-ns", "0", "--screen", "dash_d.scn",
                                        "--sweeps", "3"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const tap_summary tap = read_tap(run.out);
    // rfind with position 0 can match at the very start alone, so this is a "starts with" check:
    // the version and the plan have to come before the first result.
    EXPECT_EQ(run.out.rfind("TAP version 14\n1..22\n", 0), 0u) << run.out;
    EXPECT_EQ(tap.lines, 22);
    EXPECT_TRUE(tap.failed.empty()) << run.out;
    EXPECT_NE(run.out.find("ok 1 - Battery (V) [H,0100,A,0]: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", limits 11.5..14.8 warn 12.4..14.6\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");  // no progress line on a pipe
}

TEST_F(DorvanVerify, ValuesSetOutsideTheLimitsFailExactlyTheItemsTheyTouch) {
    // Battery 14.95 V (above 14.8), the current loop error 1024 (above 500),
    // the DSP in an undefined state; the switch word touches no rule.
    pcu_sim sim(dir, {"--set", "hc11 0100=00fa", "--set", "tms 0030=0400", "--set", "tms 0020=0016",
                      "--set", "hc11 0104=00ff"});
    const run_result run = verify(dir, {"--port", sim.link(), "--count-ns", "0", "--screen", "dash_d.scn",
                                        "--sweeps", "2"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const tap_summary tap = read_tap(run.out);
    // Cases are numbered in the order of the screen's items. Three of the four set values show up
    // here: battery is 1, DSP state 20, and the current loop error is left as 22. The exact set
    // also proves that the fourth value, the switch word, fails nothing.
    EXPECT_EQ(tap.failed, (std::set<int>{1, 20, 22})) << run.out;
    // The diagnostic block has to follow its result line directly, hence one string across the
    // line breaks. The simulated value does not change, so both sweeps are named.
    EXPECT_NE(run.out.find("not ok 1 - Battery (V) [H,0100,A,0]: 14.95, limits 11.5..14.8 warn 12.4..14.6\n"
                           "  ---\n  message: \"high in sweeps 1, 2\"\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  failed_sweeps: [1, 2]\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("not ok 20 - DSP control state [T,0020,P,0]: UNDEF, limits in Reset"), std::string::npos)
        << run.out;
}

TEST_F(DorvanVerify, ProveAgreesOnEveryCase) {
    if (!have("prove")) GTEST_SKIP() << "prove is not installed (tools/install-deps installs it)";
    pcu_sim sim(dir, {"--set", "hc11 0102=0100", "--set", "hc11 010c=0000"});  // solenoid supply 15.31 V, throttle 0 V
    const std::vector<std::string> args = {"--port", sim.link(), "--count-ns", "0", "--screen", "dash_d.scn",
                                           "--sweeps", "2", "--self-test"};
    // The first run reads dorvan's report with read_tap; prove then repeats it with the same
    // arguments against the same simulator. The two can agree because the set values give the same
    // verdicts in both runs.
    const run_result ours = verify(dir, args);
    ASSERT_EQ(ours.status, 1) << ours.out << ours.err;
    const tap_summary tap = read_tap(ours.out);
    ASSERT_EQ(tap.planned, 24);  // the self-test's two parts and the 22 items
    // The self-test takes numbers 1 and 2, which moves the screen's items up by two: 5 and 7 are
    // its third and fifth items.
    EXPECT_EQ(tap.failed, (std::set<int>{5, 7})) << ours.out;

    const run_result theirs = prove(dir, args);
    EXPECT_NE(theirs.status, 0) << theirs.out << theirs.err;
    EXPECT_EQ(prove_failed(theirs.out), tap.failed) << theirs.out;
    EXPECT_NE(theirs.out.find("Tests: 24 Failed: 2)"), std::string::npos) << theirs.out;
    EXPECT_TRUE(no_parse_error(theirs.out)) << theirs.out;
}

TEST_F(DorvanVerify, ProvePassesAPassingRun) {
    if (!have("prove")) GTEST_SKIP() << "prove is not installed (tools/install-deps installs it)";
    pcu_sim sim(dir, {});
    const run_result theirs = prove(dir, {"--port", sim.link(), "--count-ns", "0", "--screen", "dash_d.scn",
                                          "--sweeps", "2"});
    EXPECT_NE(theirs.out.find("All tests successful."), std::string::npos) << theirs.out;
    // No --self-test here, so the 22 items are the whole count. The comma after 22 keeps a longer
    // number such as 220 from matching.
    EXPECT_NE(theirs.out.find("Files=1, Tests=22,"), std::string::npos) << theirs.out;
    EXPECT_TRUE(no_parse_error(theirs.out)) << theirs.out;
    EXPECT_EQ(theirs.status, 0) << theirs.out << theirs.err;
    EXPECT_NE(theirs.out.find("Result: PASS"), std::string::npos) << theirs.out;
}

TEST_F(DorvanVerify, TheJunitReportIsReadByAJunitReaderWithTheCountsOfTheTap) {
    if (!have("junit2json") || !have("xmllint"))
        GTEST_SKIP() << "junit2json or xmllint is not installed (tools/install-deps installs them)";
    pcu_sim sim(dir, {"--set", "hc11 0100=00fa"});
    const std::string report = dir.file("report.xml");
    // One run writes both reports, so the JUnit counts can be compared with the TAP counts without
    // a second set of sweeps coming between them.
    const run_result run = verify(dir, {"--port", sim.link(), "--count-ns", "0", "--screen", "dash_d.scn",
                                        "--screen", "fault_d.scn", "--sweeps", "2", "--tap", "--junit", report});
    ASSERT_EQ(run.status, 1) << run.out << run.err;
    const tap_summary tap = read_tap(run.out);

    // With --noout and no schema xmllint checks that the file is well-formed and prints no
    // document; the content is checked through junit2json below.
    EXPECT_EQ(run_to_end({"xmllint", "--noout", report}, child_options().from_path(), patience).status, 0);
    const run_result parsed = run_to_end({"junit2json", report}, child_options().from_path(), patience);
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    const json j = json::parse(parsed.out);
    EXPECT_EQ(j["tests"], tap.lines);
    EXPECT_EQ(j["failures"], tap.failed.size());
    EXPECT_EQ(j["skipped"], tap.skipped);
    // An ASSERT, since the lines below index both suites.
    ASSERT_EQ(j["testsuite"].size(), 2u);  // one a screen
    EXPECT_EQ(j["testsuite"][0]["name"], "dash_d.scn");
    EXPECT_EQ(j["testsuite"][1]["name"], "fault_d.scn");
    std::map<std::string, std::string> props;
    // dump() turns a value of whatever JSON type into text, so strings keep their quotes: revision
    // d is stored as "d" with the quotes, three characters long.
    for (const json& p : j["testsuite"][0]["properties"]) props[p["name"]] = p["value"].dump();
    EXPECT_EQ(props["port"], json(sim.link()).dump());
    EXPECT_EQ(props["revision"], "\"d\"");
    EXPECT_EQ(props["limits"], "\"dash_d.limits\"");
    // 64 hex digits of the SHA-256 and the two quotes that dump() leaves on, 66 in all.
    EXPECT_EQ(props["limits_sha256"].size(), 64u + 2);
    // These differ from run to run, so their presence is all that is checked.
    EXPECT_TRUE(props.count("timestamp") && props.count("time"));
    const json& battery = j["testsuite"][0]["testcase"][0];
    EXPECT_EQ(battery["name"], "Battery (V) [H,0100,A,0]");
    // Has to stop the test when it fails: battery is const, and operator[] on a const json with a
    // missing key is undefined behaviour.
    ASSERT_TRUE(battery.contains("failure")) << battery.dump();
    EXPECT_EQ(battery["failure"][0]["message"], "high in sweeps 1, 2");
    EXPECT_NE(battery["failure"][0]["inner"].get<std::string>().find("sweep 2: 14.95 (high)"), std::string::npos)
        << battery.dump();
    // No half-written report is ever left: only the report itself is there.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("report.xml.tmp"), std::string::npos) << e.path();
}

TEST_F(DorvanVerify, APcuThatDoesNotAnswerIsStatus3AndSaidSo) {
    pcu_sim sim(dir, {"--silent"});
    const std::string report = dir.file("report.xml");
    const run_result run = verify(dir, {"--port", sim.link(), "--rx-timeout", "30", "--count-ns", "0",
                                        "--screen", "dash_d.scn", "--junit", report, "--tap"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("\nBail out! the PCU could not be reached"), std::string::npos) << run.out;
    // No result line is written for the items, neither failed nor skipped: a PCU that cannot be
    // reached says nothing about its values. The JUnit report likewise carries an error and not a
    // failure.
    EXPECT_EQ(read_tap(run.out).lines, 0) << run.out;
    const std::string xml = read_text(report);
    EXPECT_NE(xml.find("<error message=\"the PCU could not be reached"), std::string::npos) << xml;
    // Only the first sweep was tried: one exchange per item, two for each of
    // the four TMS320 items, at most.
    EXPECT_LE(sim.stats().at("exchanges"), 22 + 4);
}

TEST_F(DorvanVerify, AFailedSelfTestFailsTheRunAndNoSweepIsMade) {
    pcu_sim sim(dir, {"--no-echo"});
    const run_result run = verify(dir, {"--port", sim.link(), "--rx-timeout", "30", "--count-ns", "0",
                                        "--screen", "dash_d.scn", "--self-test"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const tap_summary tap = read_tap(run.out);
    EXPECT_EQ(tap.failed, (std::set<int>{1, 2})) << run.out;
    // Unlike the bail-out of a silent PCU, this run still writes a line for each of the 22 items.
    // They are marked as skipped and are not in the failed set, which holds the two self-test
    // parts alone.
    EXPECT_EQ(tap.skipped, 22) << run.out;
    EXPECT_NE(run.out.find("# SKIP not run: the communications self-test failed"), std::string::npos) << run.out;
}

TEST_F(DorvanVerify, SigtermWritesTheReportWithTheUnfinishedCasesNotRun) {
    pcu_sim sim(dir, {});
    const std::string report = dir.file("report.xml"), trace = dir.file("verify.trace");
    child_process run;
    std::string error;
    // The sweep count is far too high to be reached, so the run can end within the test's patience
    // by the signal alone.
    ASSERT_TRUE(run.start({dorvan_binary, "verify", "-C", dir.path(), "--port", sim.link(), "--screen",
                           "dash_d.scn", "--sweeps", "1000000", "--count-ns", "0", "--trace", trace, "--junit",
                           report},
                          child_options().output_to(dir.file("out"), dir.file("err")), error))
        << error;
    // a0100 is the read command for the battery's address. Once it is in the trace the sweeps have
    // begun, so the signal comes in the middle of the work and not during start-up.
    ASSERT_TRUE(wait_until([&] { return read_text(trace).find("a0100") != std::string::npos; }, patience));
    run.signal(SIGTERM);
    const std::optional<int> status = run.wait_exit(patience);
    ASSERT_TRUE(status.has_value());
    // The shell's convention for death by a signal: SIGTERM is 15, so 143. The report checked
    // below shows that the process still did its own work after the signal.
    EXPECT_EQ(*status, 128 + SIGTERM);
    const std::string xml = read_text(report);
    EXPECT_NE(xml.find("<skipped message=\"not run: interrupted by SIGTERM\"/>"), std::string::npos) << xml;
    // The items cut short stay in the count, so the report has the size of a full run.
    EXPECT_NE(xml.find("tests=\"22\""), std::string::npos) << xml;
}

TEST_F(DorvanVerify, OnATerminalAProgressLineShowsTheSweeps) {
    child_process run;
    std::string error;
    ASSERT_TRUE(run.start({dorvan_binary, "verify", "-C", dir.path(), "--simulate", "--count-ns", "0", "--screen",
                           "dash_d.scn", "--sweeps", "3"},
                          child_options().terminal(80, 25), error))
        << error;
    std::string seen;
    // Takes what is waiting and returns at once, as poll has a timeout of 0. It has to be called
    // while the child runs: a terminal's buffer is limited, and a child that fills it blocks in
    // write and never exits.
    const auto drain = [&] {
        char buf[4096];
        pollfd p{run.terminal_fd(), POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::read(run.terminal_fd(), buf, sizeof buf);
            // After the child closes its side, Linux goes on reporting the terminal as ready
            // (hang-up) while read fails with EIO. Without this break the loop would not end.
            if (n <= 0) break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
    };
    std::optional<int> status;
    wait_until(
        [&] {
            drain();
            // Looks without waiting and keeps the result in `status`. If patience runs out first,
            // status stays empty and the ASSERT below catches it, so the result of wait_until is
            // not needed.
            return (status = run.wait_exit(0ms)).has_value();
        },
        patience);
    drain();  // what came after the last look
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << seen;
    // `seen` holds the raw bytes in the order they came, so a progress text that a later one has
    // drawn over is still found.
    EXPECT_NE(seen.find("dorvan verify: sweep 1 of 3, 0 failed so far"), std::string::npos) << seen;
    EXPECT_NE(seen.find("dorvan verify: sweep 3 of 3, 0 failed so far"), std::string::npos) << seen;
}

TEST_F(DorvanVerify, BadLimitsAreEveryProblemAndStatus2) {
    // One mistake a line, and all three have to be reported in one run. Columns count from 1:
    // "H,0100,A,0" fills 1 to 10, so the band starts at 12; in the third line "in" is at 12 and
    // the state name at 15.
    std::ofstream(dir.file("dash_d.limits")) << "H,0100,A,0 14.8..11.5\nH,0999,A,0 1..2\nT,0020,P,0 in Nowhere\n";
    const run_result run = verify(dir, {"--simulate", "--count-ns", "0", "--screen", "dash_d.scn"});
    EXPECT_EQ(run.status, 2);
    // Bad limits stop the run before the TAP version line, so a consumer is not left with a report
    // that has begun and does not end.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("dash_d.limits:1:12: LOW above HIGH"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dash_d.limits:2:1: the screen has no item H,0999,A,0"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dash_d.limits:3:15: 'Nowhere' is not a state"), std::string::npos) << run.err;
    // dash_d.limits still holds the mistakes from above, yet the message is about the file named
    // with --limits.
    const run_result missing = verify(dir, {"--simulate", "--screen", "dash_d.scn", "--limits", "none.limits"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot open limits none.limits"), std::string::npos) << missing.err;
}

TEST_F(DorvanVerify, VerifyIsACommandOnlyAsTheExactFirstWord) {
    const run_result usage = verify(dir, {"--sweeps", "0", "H,0100,A,0"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("Try 'dorvan verify --help'."), std::string::npos) << usage.err;
    const run_result json_option = verify(dir, {"--json", "H,0100,A,0"});
    EXPECT_EQ(json_option.status, 2);
    // Run directly, since verify() would put the command word and -C in front by itself.
    const run_result help = run_to_end({dorvan_binary, "verify", "--help"}, child_options(), patience);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--junit FILE"), std::string::npos);
    // "verifyx" is no command: it is the console's revision v, and --help
    // the console's.
    const run_result other = run_to_end({dorvan_binary, "verifyx", "--help"}, child_options(), patience);
    EXPECT_EQ(other.out.rfind("usage: dorvan [OPTIONS] [REVISION]\n", 0), 0u) << other.out;
}

TEST_F(DorvanVerify, CheckAlsoChecksTheLimitsFileBesideTheScreen) {
    const run_result clean = run_to_end({dorvan_binary, "-C", dir.path(), "--check", "dash_d.scn"}, child_options(),
                                        patience);
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_NE(clean.out.find("\ndash_d.limits: 11 rules, no problems\n"), std::string::npos) << clean.out;
    // The second rule has its limits at column 12, "warn" at 17 and the warning band at 22, the
    // column reported. The band 0..3 sticks out of 1..2 at both ends.
    std::ofstream(dir.file("dash_d.limits")) << "H,0100,A,0 ON\nH,0100,A,0 1..2 warn 0..3\n";
    const run_result bad = run_to_end({dorvan_binary, "-C", dir.path(), "--check", "dash_d.scn"}, child_options(),
                                      patience);
    // --check tells two cases apart: status 1 for a limits file that was read and has problems, 2
    // for one that cannot be read, as below.
    EXPECT_EQ(bad.status, 1) << bad.out << bad.err;
    EXPECT_NE(bad.out.find("dash_d.limits:1:12: format A takes a band"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("dash_d.limits:2:22: warning band '0..3' outside the limits '1..2'"), std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("dash_d.limits: 2 problems\n"), std::string::npos) << bad.out;
    // The file has to go first, as create_directory cannot take over the name of a regular file. A
    // directory in its place cannot be read as a file even by root, whom permission bits would not
    // stop.
    std::filesystem::remove(dir.file("dash_d.limits"));
    std::filesystem::create_directory(dir.file("dash_d.limits"));
    const run_result unreadable = run_to_end({dorvan_binary, "-C", dir.path(), "--check", "dash_d.scn"},
                                             child_options(), patience);
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_NE(unreadable.err.find("limits dash_d.limits is a directory"), std::string::npos) << unreadable.err;
}

TEST_F(DorvanVerify, TheValueLogOfReadWithLimitsHasTheOutOfLimitsColumn) {
    pcu_sim sim(dir, {"--set", "hc11 0100=00fa", "--set", "tms 0020=0016"});
    const std::string logs = dir.file("logs");
    // A directory of its own, so that the loop below meets the log and none of the work dir's
    // other files.
    std::filesystem::create_directory(logs);
    const run_result run = run_to_end({dorvan_binary, "read", "-C", dir.path(), "--port", sim.link(), "--count-ns",
                                       "0", "--screen", "dash_d.scn", "--count", "2", "--log", logs},
                                      child_options(), patience);
    EXPECT_EQ(run.status, 4) << run.err;
    std::string text;
    // Keeps the text of the last file visited, which is well defined as long as the run leaves a
    // single log.
    for (const auto& e : std::filesystem::directory_iterator(logs)) text = read_text(e.path());
    std::istringstream in(text);
    std::string header, row;
    ASSERT_TRUE(std::getline(in, header));
    // getline removes the \n and leaves the \r of the log's line ends. Matching up to the \r
    // proves that this is the last column.
    EXPECT_NE(header.find(",out of limits\r"), std::string::npos) << header;
    ASSERT_TRUE(std::getline(in, row));
    // Items out of limits share one field, joined by "; ". That avoids a comma, which would split
    // the field in two.
    EXPECT_NE(row.find(",Battery (V) high; DSP control state not expected\r"), std::string::npos) << row;
}

// dorvan read with the shipped limits: the fifth column and status 4.
TEST_F(DorvanVerify, ReadWithLimitsGivesTheVerdictColumnAndStatus4) {
    pcu_sim sim(dir, {"--set", "hc11 0100=00fa"});
    const run_result outside = run_to_end({dorvan_binary, "read", "-C", dir.path(), "--port", sim.link(),
                                           "--count-ns", "0", "--screen", "dash_d.scn"},
                                          child_options(), patience);
    // read has a status of its own for values outside the limits, 4, where verify gives 1 for
    // failed cases.
    EXPECT_EQ(outside.status, 4) << outside.err;
    EXPECT_EQ(outside.out.rfind("H,0100,A,0\t14.95\t[ 14.95]\tBattery (V)\thigh\n", 0), 0u) << outside.out;
    // Items named as arguments take their rules from the file given with --limits, here with no
    // screen in the command. The output is one JSON object a line, in the order of the arguments.
    const run_result json_lines = run_to_end({dorvan_binary, "read", "-C", dir.path(), "--port", sim.link(),
                                              "--count-ns", "0", "--json", "--limits", "dash_d.limits",
                                              "H,0100,A,0", "H,0112,R,0"},
                                             child_options(), patience);
    EXPECT_EQ(json_lines.status, 4) << json_lines.err;
    std::istringstream in(json_lines.out);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(json::parse(line)["limit"], "high");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_TRUE(json::parse(line)["limit"].is_null());  // no rule for the loop counter
    // Without limits nothing changes: four columns at most, status 0.
    const run_result plain = run_to_end({dorvan_binary, "read", "-C", dir.path(), "--port", sim.link(),
                                         "--count-ns", "0", "H,0100,A,0"},
                                        child_options(), patience);
    EXPECT_EQ(plain.status, 0);
    // The same high battery value as above, compared as the whole output: there is no label, as no
    // screen is given, and no verdict, as no limits are.
    EXPECT_EQ(plain.out, "H,0100,A,0\t14.95\t[ 14.95]\n");
}

}  // namespace
}  // namespace dorvan::e2e

#endif
