/*
 * Checks how settings text becomes options, for both the console's options and those of dorvan
 * read. Most tests hand text straight to apply_settings_text, with a settings_source that gives
 * the file's name for messages, the home directory, the start directory and whether $DORVAN_PORT
 * is set; only the last test goes through apply_settings_file. Lines above the first [NAME] count
 * for every run, and the lines of the chosen profile go over them. Command line arguments are
 * parsed afterwards into the same options object, so they win by coming last. Refusals are
 * compared as whole messages, so a change of wording in the parser shows up here.
 */
#include "shell/bench_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

// The lines above [bench3] belong to every run. The odd spots are deliberate input: a comment
// after a value, a blank line, a "\r\n" ending whose '\r' must not end up in the port, a "~/"
// path, and a '#' inside a value with no blank before it. Several tests share this text, so a
// changed value here must be followed in their expectations.
const char bench_file[] =
    "# settings of the bench room\n"
    "port = /dev/global\n"
    "revision = f\n"
    "rx-timeout = 100   # slow adapters\n"
    "json = yes\n"
    "\n"
    "[bench3]\n"
    "port = /dev/bench3\r\n"
    "revision = e\n"
    "screens = ~/screens/b3\n"
    "count-ns = 0\n"
    "[training]\n"
    "simulate = yes\n"
    "[quiet]\n"
    "simulate = no\n"
    "trace = run#1.trace\n";

// The path is only a name for messages here, since the text is passed in directly. "/home/t" is
// what "~" turns into in the expected paths.
settings_source source(bool env_port) {
    return settings_source{"/home/t/.config/dorvan/config", "/home/t", env_port, ""};
}

struct precedence_case {
    const char* name;
    std::string profile;
    bool env_port;                  // $DORVAN_PORT is set
    std::vector<std::string> args;  // the command line
    std::string port;               // "" when $DORVAN_PORT (or the default) is used
    char revision;
    std::string directory;
    // The 100 expected in most cases is the rx-timeout at the top of bench_file, as no profile
    // there sets it.
    int rx_timeout_ms;
    // Only [bench3] sets count-ns, to 0. The 100 in the other cases comes from no line of the
    // file: it is what the options hold when nothing sets it.
    uint64_t count_ns;
    bool simulate;
};

// The console's run: the settings, then the command line over them.
TEST(BenchSettings, CommandLineOverProfileOverDorvanPortOverTheSettingsForEveryRun) {
    // In command_line_over_profile, for example, the file gives port /dev/global, then bench3
    // gives /dev/bench3, then -p gives /dev/cmd, which is expected. In env_port_over_every_run the
    // global port must not be applied, so the port stays "", while revision 'f' from the same
    // lines still is.
    const precedence_case cases[] = {
        {"every_run_alone", "", false, {}, "/dev/global", 'f', "", 100, 100, false},
        {"env_port_over_every_run", "", true, {}, "", 'f', "", 100, 100, false},
        {"profile_over_env_port", "bench3", true, {}, "/dev/bench3", 'e', "/home/t/screens/b3", 100, 0, false},
        {"profile_over_every_run", "bench3", false, {}, "/dev/bench3", 'e', "/home/t/screens/b3", 100, 0, false},
        {"command_line_over_profile", "bench3", true, {"-p", "/dev/cmd", "-C", "here", "g5", "--count-ns=7"},
         "/dev/cmd", 'g', "here", 100, 7, false},
        {"command_line_over_every_run", "", false, {"--rx-timeout", "9", "--port=/dev/cmd"}, "/dev/cmd", 'f', "", 9,
         100, false},
        {"a_flag_set", "training", false, {}, "/dev/global", 'f', "", 100, 100, true},
        {"a_flag_left_out", "quiet", false, {}, "/dev/global", 'f', "", 100, 100, false},
    };
    for (const precedence_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each case, or a value set by one case would pass for the result of the
        // next.
        options o;
        std::string error;
        // This must come before parse_options: both write into o, and the later one wins. A failed
        // ASSERT ends the whole test, so the cases after it do not run.
        ASSERT_TRUE(apply_settings_text(bench_file, source(c.env_port), c.profile, o, error)) << error;
        ASSERT_TRUE(parse_options(c.args, o, error)) << error;
        EXPECT_EQ(o.link.port, c.port);
        EXPECT_EQ(o.revision, c.revision);
        // "~/screens/b3" from the file comes out under the home directory, while "here" from -C is
        // expected exactly as given.
        EXPECT_EQ(o.directory, c.directory);
        EXPECT_EQ(o.link.rx_timeout_ms, c.rx_timeout_ms);
        EXPECT_EQ(o.link.count_ns, c.count_ns);
        EXPECT_EQ(o.link.simulate, c.simulate);
    }
}

// dorvan read takes what it has options for: the port, the screens
// directory, json; not the revision, which it has no use for.
TEST(BenchSettings, ReadTakesTheSettingsItHasOptionsFor) {
    read_options o;
    std::string error;
    ASSERT_TRUE(apply_settings_text(bench_file, source(false), "bench3", o, error)) << error;
    EXPECT_EQ(o.link.port, "/dev/bench3");
    EXPECT_EQ(o.directory, "/home/t/screens/b3");
    // [bench3] has no rx-timeout or json line, so these two show that the top lines still reach a
    // run with a profile.
    EXPECT_EQ(o.link.rx_timeout_ms, 100);
    EXPECT_EQ(o.link.count_ns, 0u);
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.sources.empty()) << "a setting is never an item";
    // Parsed over the same options, so -p replaces the port that the profile has just set.
    ASSERT_TRUE(parse_read_options({"-p", "/dev/cmd", "H,0100"}, o, error)) << error;
    EXPECT_EQ(o.link.port, "/dev/cmd");
}

// Coalescing is a setting of both programs, as a profile's flag.
TEST(BenchSettings, CoalesceIsAFlagOfTheConsoleAndOfRead) {
    const std::string text = "[fast]\ncoalesce = yes\n[plain]\ncoalesce = no\n";
    std::string error;
    for (const char* profile : {"fast", "plain"}) {
        SCOPED_TRACE(profile);
        // Both objects are new for each profile, so the yes of "fast" cannot linger when "plain"
        // is checked.
        options console;
        read_options read;
        ASSERT_TRUE(apply_settings_text(text, source(false), profile, console, error)) << error;
        ASSERT_TRUE(apply_settings_text(text, source(false), profile, read, error)) << error;
        // profile is a plain char pointer; without the std::string, == would compare addresses
        // instead of text.
        EXPECT_EQ(console.coalesce, std::string(profile) == "fast");
        EXPECT_EQ(read.coalesce, std::string(profile) == "fast");
    }
}

// One settings text that must be refused, the profile asked for with it, and the complete message
// expected.
struct refused_case {
    const char* name;
    std::string text;
    std::string profile;
    std::string error;
};

TEST(BenchSettings, ABadSettingIsOneLineNamingTheFileAndTheLine) {
    // Must be the same path that source() gives, because the expected messages are built from it.
    const std::string f = "/home/t/.config/dorvan/config";
    const refused_case cases[] = {
        {"unknown_profile", "[bench3]\n[road]\n", "bench9",
         "unknown profile 'bench9': " + f + " has the profiles bench3, road"},
        {"no_profiles", "port = /dev/x\n", "bench9", "unknown profile 'bench9': " + f + " has no profiles"},
        {"unknown_name", "\n\nprot = /dev/x\n", "", f + ":3: unknown name 'prot'"},
        {"unknown_name_in_the_profile", "[b]\npotr = 1\n", "b", f + ":2: unknown name 'potr'"},
        {"short_name", "p = /dev/x\n", "", f + ":1: unknown name 'p'"},
        {"bad_number", "rx-timeout = soon\n", "",
         f + ":1: bad value for --rx-timeout: 'soon' (milliseconds, 1 to 600000)"},
        {"bad_url", "# a\nport = rfc2217://localhost\n", "", f + ":2: bad port URL rfc2217://localhost: ':PORT' missing"},
        {"empty_port", "port =\n", "", f + ":1: option --port needs a device path"},
        {"flag_not_yes_or_no", "simulate = maybe\n", "", f + ":1: bad value for simulate: 'maybe' (yes or no)"},
        {"a_command", "check = yes\n", "", f + ":1: 'check' is not a setting; give it on the command line"},
        {"a_profile_choice", "profile = b\n", "", f + ":1: 'profile' is not a setting; give it on the command line"},
        {"empty_revision", "revision =\n", "", f + ":1: revision needs a letter"},
        {"not_a_setting_line", "port /dev/x\n", "", f + ":1: expected name = value, or [NAME]"},
        {"unclosed_profile", "[bench3\n", "", f + ":1: a profile is named as [NAME]"},
        {"bad_profile_name", "[bench 3]\n", "", f + ":1: bad profile name [bench 3] (letters, digits, '-', '_' and '.')"},
        // A NUL would cut the message; control bytes would act on the terminal.
        {"nul_in_a_value", std::string("port = /dev/tty\0S0\n", 19), "", f + ":1: the value of 'port' holds a NUL byte"},
        {"nul_in_a_name", std::string("po\0rt = /dev/x\n", 15), "", f + ":1: the line holds a NUL byte"},
        {"control_bytes_in_a_name", "\x1b[2J = 1\n", "", f + ":1: unknown name '\\x1b[2J'"},
        {"control_bytes_in_a_value", "rx-timeout = \x1b]2;x\x07\n", "",
         f + ":1: bad value for --rx-timeout: '\\x1b]2;x\\x07' (milliseconds, 1 to 600000)"},
        {"control_bytes_in_a_url", "port = rfc2217://\x1b[2J\n", "",
         f + ":1: bad port URL rfc2217://\\x1b[2J: ':PORT' missing"},
        {"control_bytes_in_a_profile_name", "[a\x1b" "b]\n", "",
         f + ":1: bad profile name [a\\x1bb] (letters, digits, '-', '_' and '.')"},
        {"control_bytes_in_the_profile_asked_for", "[b]\n", "x\x1b[2J",
         "unknown profile 'x\\x1b[2J': " + f + " has the profiles b"},
        {"profile_name_with_an_escape", "[b\x1b[2J]\n", "",
         f + ":1: bad profile name [b\\x1b[2J] (letters, digits, '-', '_' and '.')"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        options o;
        std::string error;
        // EXPECT, not ASSERT, so that one wrong message does not hide the cases after it.
        EXPECT_FALSE(apply_settings_text(c.text, source(false), c.profile, o, error));
        EXPECT_EQ(error, c.error);
        read_options r;
        // A string of its own, so that the console's message cannot stand in for one that dorvan
        // read did not set.
        std::string read_error;
        EXPECT_FALSE(apply_settings_text(c.text, source(false), c.profile, r, read_error));
        EXPECT_EQ(read_error, c.error) << "dorvan read refuses it alike";
    }
}

TEST(BenchSettings, AValueIsTakenAsItStandsUpToACommentAfterABlank) {
    options o;
    std::string error;
    ASSERT_TRUE(apply_settings_text(bench_file, source(false), "quiet", o, error)) << error;
    // The '#' follows a letter, so it belongs to the value; in "a~/b # c" below, the blank before
    // it makes the rest a comment.
    EXPECT_EQ(o.trace_file, "run#1.trace");
    // The same options are used again, so this trace replaces run#1.trace. A lone "~" becomes the
    // home directory, but a '~' inside a value stays.
    ASSERT_TRUE(apply_settings_text("log = ~\ntrace = a~/b # c\n", source(false), "", o, error)) << error;
    EXPECT_EQ(o.log_dir, "/home/t");
    EXPECT_EQ(o.trace_file, "a~/b");
}

TEST(BenchSettings, AByteOrderMarkAtTheStartIsNoPartOfTheText) {
    options o;
    std::string error;
    // Left in the text, the three bytes would become part of the first name, and "simulate" would
    // be unknown.
    ASSERT_TRUE(apply_settings_text("\xEF\xBB\xBFsimulate = yes\nrx-timeout = 7\n", source(false), "", o, error))
        << error;
    EXPECT_TRUE(o.link.simulate);
    EXPECT_EQ(o.link.rx_timeout_ms, 7);
    // Only at the start: elsewhere it is a byte of a name like any other.
    EXPECT_FALSE(apply_settings_text("simulate = yes\n\xEF\xBB\xBF" "count-ns = 0\n", source(false), "", o, error));
}

// Relative paths of the file are the start directory's, whatever screens
// (-C) says; what is not a path, and absolute paths, stay as they are.
TEST(BenchSettings, RelativePathsAreTakenAgainstTheStartDirectory) {
    settings_source src = source(false);
    src.start_dir = "/bench/start";
    const std::string text = "screens = scr\nlog = mylogs\ntrace = run.trace\npublish-ca = ca/x.pem\n"
                             "publish-password-file = /etc/pw\nport = tty0\nrevision = e\n"
                             "[net]\nport = socket://localhost:2000\n[home]\nlog = ~/logs\n";
    options o;
    std::string error;
    ASSERT_TRUE(apply_settings_text(text, src, "", o, error)) << error;
    EXPECT_EQ(o.directory, "/bench/start/scr");
    EXPECT_EQ(o.log_dir, "/bench/start/mylogs");
    EXPECT_EQ(o.trace_file, "/bench/start/run.trace");
    EXPECT_EQ(o.publish.ca_file, "/bench/start/ca/x.pem");
    EXPECT_EQ(o.publish.password_file, "/etc/pw");
    EXPECT_EQ(o.link.port, "/bench/start/tty0");
    EXPECT_EQ(o.revision, 'e');
    read_options r;
    ASSERT_TRUE(apply_settings_text(text, src, "net", r, error)) << error;
    EXPECT_EQ(r.link.port, "socket://localhost:2000");
    EXPECT_EQ(r.log_dir, "/bench/start/mylogs");
    EXPECT_EQ(r.directory, "/bench/start/scr");
    // r still holds the values of the "net" run. The top lines are applied again, then [home]
    // replaces mylogs with ~/logs, which goes to the home directory and not under /bench/start.
    ASSERT_TRUE(apply_settings_text(text, src, "home", r, error)) << error;
    EXPECT_EQ(r.log_dir, "/home/t/logs");
}

TEST(BenchSettings, ANameNeitherProgramTakesWithAValueIsUnknownForBoth) {
    // dorvan read must not take an unknown --name=value for an option that
    // takes no value.
    options o;
    read_options r;
    std::string error;
    EXPECT_FALSE(apply_settings_text("bogus = 1\n", source(false), "", o, error));
    EXPECT_EQ(error, "/home/t/.config/dorvan/config:1: unknown name 'bogus'");
    EXPECT_FALSE(apply_settings_text("bogus = 1\n", source(false), "", r, error));
    EXPECT_EQ(error, "/home/t/.config/dorvan/config:1: unknown name 'bogus'");
}

TEST(BenchSettings, AMissingFileHoldsNoSettingsAndNoProfile) {
    settings_source src{"/nonexistent/dorvan/config", "/home/t", false, ""};
    options o;
    std::string error;
    std::string warning;
    // Without a profile a missing file is no error and brings no warning either. Asking for a
    // profile turns it into a refusal, since the name cannot be found.
    EXPECT_TRUE(apply_settings_file(src, "", o, error, warning)) << error;
    EXPECT_EQ(warning, "");
    EXPECT_FALSE(apply_settings_file(src, "bench3", o, error, warning));
    EXPECT_EQ(error, "unknown profile 'bench3': there is no /nonexistent/dorvan/config");
    // With no path at all there is no file to name, so the message names the two environment
    // variables instead.
    src.path.clear();
    EXPECT_FALSE(apply_settings_file(src, "bench3", o, error, warning));
    EXPECT_EQ(error, "unknown profile 'bench3': no settings file (neither XDG_CONFIG_HOME nor HOME is set)");
}

}  // namespace
}  // namespace dorvan
