/*
 * Feeds argument lists to parse_sim_command_line and checks the settings it fills in, or the
 * reason it gives for refusing. Each list is parsed into a fresh sim_command_line and error text
 * through the local parse(), which puts a program name in front. Accepted lists are checked field
 * by field, refused ones by a false result and a message, which one table compares word for word.
 * Replay has a test of its own, because it goes with some of the other options and rules others
 * out.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace dorvan {
namespace {

// args is a copy, so the insertion leaves the case tables as they are. The list has no null
// pointer at its end, so the parser has to go by the count.
bool parse(std::vector<const char*> args, sim_command_line& out, std::string& error) {
    args.insert(args.begin(), "pcu-sim");
    return parse_sim_command_line(static_cast<int>(args.size()), args.data(), out, error);
}

TEST(SimOptions, DefaultsAreAQuietHealthyDevice) {
    sim_command_line cl;
    std::string error;
    ASSERT_TRUE(parse({}, cl, error)) << error;
    EXPECT_FALSE(cl.help);
    EXPECT_FALSE(cl.host.paced);
    EXPECT_TRUE(cl.host.link_path.empty());
    EXPECT_TRUE(cl.host.settings.empty());
    EXPECT_EQ(cl.host.faults.slow_char_ms, 0);
    EXPECT_FALSE(cl.host.faults.no_echo || cl.host.faults.silent || cl.host.faults.garbage);
    EXPECT_EQ(cl.host.drop_after_s, 0);
}

TEST(SimOptions, EveryOptionLandsInItsField) {
    sim_command_line cl;
    std::string error;
    // Values come both as the next argument and after an equals sign. Only the first equals sign
    // splits: --set=fword 1=8000 gives "fword 1=8000".
    ASSERT_TRUE(parse({"--link", "/tmp/pcu", "--set", "hc11 0104=00ff", "--set=fword 1=8000", "--values", "v.txt",
                       "--paced", "--stats=s.txt", "--no-echo", "--no-reply", "--silent", "--slow", "25", "--garbage",
                       "--nul", "--long-replies", "--upper-case", "--no-ok", "--fword-breaks", "--crlf-flood",
                       "--drop-after", "2.5", "--back-after=1", "--after-prompt", "\\r\\n"},
                      cl, error))
        << error;
    const fault_switches& f = cl.host.faults;
    EXPECT_EQ(cl.host.link_path, "/tmp/pcu");
    // Repeated --set options add up, in the order given.
    EXPECT_EQ(cl.host.settings, (std::vector<std::string>{"hc11 0104=00ff", "fword 1=8000"}));
    EXPECT_EQ(cl.host.values_file, "v.txt");
    EXPECT_EQ(cl.stats_file, "s.txt");
    EXPECT_TRUE(cl.host.paced);
    EXPECT_TRUE(f.no_echo && f.no_reply && f.silent && f.garbage && f.nul_bytes && f.long_replies &&
                f.upper_case && f.no_ok && f.fword_breaks && f.crlf_flood);
    EXPECT_EQ(f.slow_char_ms, 25);
    EXPECT_EQ(f.after_prompt, "\r\n");
    EXPECT_DOUBLE_EQ(cl.host.drop_after_s, 2.5);
    EXPECT_DOUBLE_EQ(cl.host.back_after_s, 1.0);
}

TEST(SimOptions, TheTextAfterThePromptTakesCEscapes) {
    const struct {
        const char* given;
        // A std::string, because \x00 must give one NUL byte, which a C string would take as its
        // end.
        std::string text;
    } cases[] = {
        {" ", " "}, {"\\r\\n", "\r\n"}, {"\\x00", std::string(1, '\0')}, {"a\\\\b", "a\\b"},
        {"\\t\\x3F", "\t?"}, {"", ""},
    };
    for (const auto& c : cases) {
        sim_command_line cl;
        std::string error;
        ASSERT_TRUE(parse({"--after-prompt", c.given}, cl, error)) << c.given << ": " << error;
        EXPECT_EQ(cl.host.faults.after_prompt, c.text) << c.given;
    }
}

// The reason alone: the program adds its name and the pointer to --help.
TEST(SimOptions, SaysWhatWasWrongInOneLine) {
    // Messages are compared whole, so a change of wording or range has to be made here too.
    // --speed comes with --replay, since alone it is refused anyway. strtod would read 1e-300, "
    // 5" and inf, yet all three must be refused; 2.5 fails for --slow, which takes whole
    // milliseconds.
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--link"}, "option --link needs a value"},
        {{"extra"}, "unexpected argument extra"},
        {{"--replay", "t", "--speed", "1e-300"}, "bad value for --speed: '1e-300' (0.001 to 1000)"},
        {{"--slow", "2.5"}, "bad value for --slow: '2.5' (milliseconds, 0 to 60000)"},
        {{"--drop-after", " 5"}, "bad value for --drop-after: ' 5' (seconds, 0 to 1000000)"},
        {{"--back-after=inf"}, "bad value for --back-after: 'inf' (seconds, 0 to 1000000)"},
        {{"--after-prompt", "\\q"}, "bad value for --after-prompt: '\\q' (escapes: \\r \\n \\t \\\\ \\xHH)"},
        {{"--stats="}, "option --stats needs a value"},
    };
    for (const auto& c : cases) {
        sim_command_line cl;
        std::string error;
        EXPECT_FALSE(parse(c.args, cl, error)) << c.args[0];
        EXPECT_EQ(error, c.error);
    }
}

TEST(SimOptions, Help) {
    for (const char* opt : {"-h", "--help"}) {
        sim_command_line cl;
        std::string error;
        // Help counts as a successful parse, so a caller has to look at the flag as well as the
        // result.
        ASSERT_TRUE(parse({opt}, cl, error));
        EXPECT_TRUE(cl.help);
    }
    const std::string usage = sim_usage();
    EXPECT_NE(usage.find("--drop-after"), std::string::npos);
    // The bounds of the files it reads are said.
    EXPECT_NE(usage.find("at most 1 MiB"), std::string::npos) << usage;
    EXPECT_NE(usage.find("at most 64 MiB"), std::string::npos) << usage;
}

TEST(SimOptions, RejectsWhatItCannotUse) {
    // Switches take no value, so --paced=yes fails. 60001 is one past the limit of --slow, and 1e9
    // is past the 1000000 seconds of --back-after. strtod would read +1 and 0x10, but --drop-after
    // refuses both. \x needs two hexadecimal digits: \x4 has one, and the sign in \x+1 is not a
    // digit.
    const std::vector<std::vector<const char*>> bad = {
        {"--bogus"},          {"--link"},          {"--slow", "fast"},    {"--slow", "-1"},
        {"--drop-after", "x"}, {"--paced=yes"},     {"--stats="},          {"extra"},
        {"--back-after", "1e9"}, {"--after-prompt"}, {"--after-prompt", "\\q"}, {"--after-prompt", "\\x4"},
        {"--after-prompt", "ab\\"}, {"--after-prompt", "\\x+1"}, {"--help=yes"},
        {"--slow", "60001"},  {"--slow", "1e3"},  {"--drop-after", "+1"}, {"--drop-after", "0x10"},
    };
    for (const auto& args : bad) {
        sim_command_line cl;
        std::string error;
        EXPECT_FALSE(parse(args, cl, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}


TEST(SimOptions, ReplayTakesItsTraceAndSpeedButNoValuesOrModelFaults) {
    {
        sim_command_line cl;
        std::string error;
        // --slow, --paced and --link stay allowed with a replay, unlike the options refused at the
        // end of this test.
        ASSERT_TRUE(parse({"--replay", "drive.trace", "--speed=2.5", "--slow", "3", "--paced", "--link", "/tmp/pcu"},
                          cl, error))
            << error;
        EXPECT_EQ(cl.host.replay_file, "drive.trace");
        EXPECT_DOUBLE_EQ(cl.host.replay_speed, 2.5);
        EXPECT_EQ(cl.host.faults.slow_char_ms, 3);
    }
    {
        sim_command_line cl;
        std::string error;
        ASSERT_TRUE(parse({"--replay=drive.trace"}, cl, error)) << error;
        EXPECT_DOUBLE_EQ(cl.host.replay_speed, 1.0);
        EXPECT_FALSE(cl.host.replay_once);
    }
    // Both ends of the speed range are accepted; 0.0009 and 1001 in the table below fall just
    // outside it.
    for (const char* speed : {"0.001", "1000"}) {
        sim_command_line cl;
        std::string error;
        ASSERT_TRUE(parse({"--replay", "t", "--speed", speed, "--once"}, cl, error)) << error;
        EXPECT_DOUBLE_EQ(cl.host.replay_speed, std::stod(speed));
        EXPECT_TRUE(cl.host.replay_once);
    }
    // --speed and --once are refused without --replay. --garbage ahead of --replay shows that the
    // conflict is found in either order. nan compares false with both bounds, so a range check
    // that only asks "too small or too large" would let it in.
    const std::vector<std::vector<const char*>> bad = {
        {"--replay"},
        {"--replay="},
        {"--replay", "t", "--speed", "0"},
        {"--replay", "t", "--speed", "-2"},
        {"--replay", "t", "--speed", "fast"},
        {"--replay", "t", "--speed", "1001"},
        // Waits longer than a sleep can hold.
        {"--replay", "t", "--speed", "1e-300"},
        {"--replay", "t", "--speed", "0.0009"},
        {"--replay", "t", "--speed", "1e-320"},
        {"--replay", "t", "--speed", "inf"},
        {"--replay", "t", "--speed", "nan"},
        {"--speed", "2"},
        {"--once"},
        {"--replay", "t", "--set", "hc11 0104=00ff"},
        {"--replay", "t", "--values", "v.txt"},
        {"--replay", "t", "--no-echo"},
        {"--garbage", "--replay", "t"},
    };
    for (const auto& args : bad) {
        sim_command_line cl;
        std::string error;
        // The third entry is printed only where there is one: {"--speed", "2"} has no args[2].
        EXPECT_FALSE(parse(args, cl, error)) << args[0] << " " << (args.size() > 2 ? args[2] : "");
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace dorvan
