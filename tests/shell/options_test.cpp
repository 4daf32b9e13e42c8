/*
 * Checks how a list of arguments becomes an options value, or a refusal with a one-line error. The
 * arguments take one of three forms: a console run with a revision letter, "--check" with screen
 * files, or "plot" with a log and an output file. Cases that share a parse rule sit in tables, and
 * the value goes into a fresh options object for each of them, so that nothing carries over from
 * one case to the next.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

struct options_case {
    std::vector<std::string> args;
    // First character of the first non-option argument, so "e5" gives 'e'; 'd' when there is none
    // or it is empty.
    char revision;
    std::string port;
    bool simulate;
    // 100 unless given; 0 is a valid value here, unlike for the receive timeout.
    uint64_t count_ns;
    int rx_timeout_ms;
    std::string directory;
};

TEST(Options, Accepted) {
    const options_case cases[] = {
        {{}, 'd', "", false, 100, 500, ""},
        {{"e5"}, 'e', "", false, 100, 500, ""},
        {{"--simulate", "g"}, 'g', "", true, 100, 500, ""},
        {{"g", "--simulate", "e"}, 'g', "", true, 100, 500, ""},  // the first non-option gives the letter
        {{"-p", "/dev/ttyUSB0", "--count-ns", "0"}, 'd', "/dev/ttyUSB0", false, 0, 500, ""},
        {{"--port=/dev/pts/3", "--rx-timeout=20", "-C", "screens"}, 'd', "/dev/pts/3", false, 100, 20, "screens"},
        {{""}, 'd', "", false, 100, 500, ""},  // an empty argument keeps the default letter
        // "--" ends the options: what follows is the revision, '-' and all.
        {{"--", "-x"}, '-', "", false, 100, 500, ""},
        {{"--simulate", "--", "--port", "e"}, '-', "", true, 100, 500, ""},
        {{"g", "--", "-e"}, 'g', "", false, 100, 500, ""},
        {{"--"}, 'd', "", false, 100, 500, ""},
        {{"--", "--"}, '-', "", false, 100, 500, ""},
        {{"-p", "--", "e"}, 'e', "--", false, 100, 500, ""},  // a value is taken as it stands
    };
    for (const options_case& c : cases) {
        // Fresh for each case, since the expected defaults hold only for an object no earlier
        // parse has written to.
        options o;
        std::string error;
        ASSERT_TRUE(parse_options(c.args, o, error)) << error;
        EXPECT_EQ(o.revision, c.revision);
        EXPECT_EQ(o.link.port, c.port);
        EXPECT_EQ(o.link.simulate, c.simulate);
        EXPECT_EQ(o.link.count_ns, c.count_ns);
        EXPECT_EQ(o.link.rx_timeout_ms, c.rx_timeout_ms);
        EXPECT_EQ(o.directory, c.directory);
    }
}

TEST(Options, Rejected) {
    // Numbers must be whole and in range: "-1" may not wrap round to a huge unsigned count, and
    // "12ms" may not pass as 12.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"-x"}, {"--port"}, {"-p", ""}, {"--count-ns", "fast"}, {"--count-ns", "-1"},
        {"--rx-timeout", "0"}, {"--rx-timeout", "12ms"}, {"-C"},
    };
    for (const auto& args : cases) {
        options o;
        std::string error;
        EXPECT_FALSE(parse_options(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty());
        // The error has to stay on a single line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(Options, APortUrlThatCannotBeUsedIsABadValue) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-p", "rfc2217://localhost"}, "bad port URL rfc2217://localhost: ':PORT' missing"},
        {{"--port=socket://bench-3:0"}, "bad port URL socket://bench-3:0: the port must be a number from 1 to 65535"},
        {{"--port", "ftp://bench-3:21"}, "bad port URL ftp://bench-3:21: use socket://HOST:PORT or rfc2217://HOST:PORT"},
    };
    for (const auto& [args, message] : cases) {
        options o;
        std::string error;
        // Names the URL argument in a failure: index 1 of a two-part case, and 1 % 1 = 0 where
        // option and value are one argument.
        EXPECT_FALSE(parse_options(args, o, error)) << args[1 % args.size()];
        EXPECT_EQ(error, message);
    }
    options o;
    std::string error;
    // The scheme matches in either case, and the brackets keep the colons of the IPv6 address
    // apart from the one before the port.
    EXPECT_TRUE(parse_options({"-p", "RFC2217://[::1]:2217"}, o, error)) << error;
    // A colon alone does not make a URL, so device paths that contain one are still accepted.
    EXPECT_TRUE(parse_options({"-p", "/dev/serial/by-id/usb-FTDI:x"}, o, error)) << error;
}

TEST(Options, AnOptionWithoutAValueRefusesOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"--help=yes", "option --help takes no value"},
        {"--help=", "option --help takes no value"},
        {"--version=2", "option --version takes no value"},
        {"--simulate=no", "option --simulate takes no value"},
        {"--list=all", "option --list takes no value"},
        {"--check=dash_d.scn", "option --check takes no value"},
    };
    // Even an empty value, as in "--help=", counts as a value and is refused.
    for (const auto& [arg, message] : cases) {
        options o;
        std::string error;
        EXPECT_FALSE(parse_options({arg}, o, error)) << arg;
        EXPECT_EQ(error, message);
        // A refused --help must not leave the help flag set.
        EXPECT_FALSE(o.help) << arg;
    }
}

TEST(Options, DoubleDashEndsTheOptionsOfEachForm) {
    std::string error;
    options check;
    ASSERT_TRUE(parse_options({"--check", "--", "-odd.scn", "--simulate"}, check, error)) << error;
    EXPECT_EQ(check.check_files, (std::vector<std::string>{"-odd.scn", "--simulate"}));
    // After "--" the word "--simulate" is a file name, so it must not switch simulation on.
    EXPECT_FALSE(check.link.simulate);
    options plot;
    ASSERT_TRUE(parse_options({"plot", "-o", "x.svg", "--", "-log.csv"}, plot, error)) << error;
    EXPECT_EQ(plot.plot_log, "-log.csv");
    options two;
    // The word after "--" still counts as a log, which makes b.csv a second one, and plot takes
    // exactly one.
    EXPECT_FALSE(parse_options({"plot", "a.csv", "-o", "x.svg", "--", "b.csv"}, two, error));
}

TEST(Options, PlotOnlyAsTheExactFirstWord) {
    options o;
    std::string error;
    ASSERT_TRUE(parse_options({"plot", "logs/dash_d.csv", "-o", "dash.svg"}, o, error)) << error;
    EXPECT_TRUE(o.plot);
    EXPECT_EQ(o.plot_log, "logs/dash_d.csv");
    EXPECT_EQ(o.plot_output, "dash.svg");

    // The output option may also come before the log.
    options o2;
    ASSERT_TRUE(parse_options({"plot", "--output=x.png", "a.csv"}, o2, error)) << error;
    EXPECT_EQ(o2.plot_log, "a.csv");
    EXPECT_EQ(o2.plot_output, "x.png");

    // Every other first argument keeps the revision rule.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"p5"}, {"plot5"}, {"p", "plot"}, {"Plot"}, {"--simulate", "plot"}}) {
        options r;
        ASSERT_TRUE(parse_options(args, r, error)) << args[0];
        EXPECT_FALSE(r.plot) << args[0];
        // After --simulate the revision comes from the word "plot", hence 'p'; in the other cases
        // it is the first character of the first argument, so "Plot" gives 'P'.
        EXPECT_EQ(r.revision, args[0] == "--simulate" ? 'p' : args[0][0]) << args[0];
    }

    // In turn: nothing given, no output, no log, -o without its value, two logs, and a console
    // option that plot does not take.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"plot"}, {"plot", "a.csv"}, {"plot", "-o", "x.svg"}, {"plot", "a.csv", "-o"},
             {"plot", "a.csv", "b.csv", "-o", "x.svg"}, {"plot", "a.csv", "-o", "x.svg", "--simulate"}}) {
        options r;
        EXPECT_FALSE(parse_options(args, r, error)) << args.size();
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(Options, PlotTakesAWindow) {
    options o;
    std::string error;
    ASSERT_TRUE(parse_options({"plot", "a.csv", "-o", "a.svg", "--from", "21:04", "--to=2026-12-24T21:06:30Z"}, o,
                              error))
        << error;
    // Both bounds are kept as the text that was typed, once their form has been accepted.
    EXPECT_EQ(o.plot_from, "21:04");
    EXPECT_EQ(o.plot_to, "2026-12-24T21:06:30Z");
    options bad;
    EXPECT_FALSE(parse_options({"plot", "a.csv", "-o", "a.svg", "--from", "noon"}, bad, error));
    EXPECT_EQ(error, "bad value for --from: 'noon' (ISO 8601 as 2026-12-24T21:04:05, or a clock time as 21:04:05)");
    options none;
    EXPECT_FALSE(parse_options({"plot", "a.csv", "-o", "a.svg", "--to"}, none, error));
}

TEST(Options, CheckTakesTheScreenFilesAfterIt) {
    options o;
    std::string error;
    // The revision letter may stand before --check; the words after it are screen files and leave
    // the letter alone.
    ASSERT_TRUE(parse_options({"e", "--check", "dash_e.scn", "fault_e.scn"}, o, error)) << error;
    EXPECT_EQ(o.check_files, (std::vector<std::string>{"dash_e.scn", "fault_e.scn"}));
    EXPECT_EQ(o.revision, 'e');
    options none;
    EXPECT_FALSE(parse_options({"--check"}, none, error));
    EXPECT_EQ(error, "option --check needs at least one screen file");
}

TEST(Options, LogDirectory) {
    options o;
    std::string error;
    ASSERT_TRUE(parse_options({"--log", "/var/log/dorvan", "e"}, o, error)) << error;
    EXPECT_EQ(o.log_dir, "/var/log/dorvan");
    EXPECT_EQ(o.revision, 'e');
    // Parsed into the same object, so the new directory must replace the earlier one.
    ASSERT_TRUE(parse_options({"--log=logs"}, o, error)) << error;
    EXPECT_EQ(o.log_dir, "logs");
    EXPECT_FALSE(parse_options({"--log"}, o, error));
    // An empty value is refused just like a missing one.
    EXPECT_FALSE(parse_options({"--log="}, o, error));
}

}  // namespace
}  // namespace dorvan
