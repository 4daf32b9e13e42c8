// Bench profiles end to end: the real binary with a settings file under a
// private XDG_CONFIG_HOME. Which port a run takes shows in its refusal of a
// device that does not exist; the console's revision and screens directory
// show on its terminal in tmux.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

// POSIX leaves the declaration of environ to the program. environment() walks this array up to its
// closing null pointer.
extern char** environ;

namespace dorvan::e2e {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture, so its own directory and its own settings file. SetUp writes the
// common file; a test that needs other settings overwrites or removes it before its first run.
// run() hands the file to the binary only through XDG_CONFIG_HOME, so the settings of the user who
// runs the tests play no part.
class BenchProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        // An ofstream creates a file but no directories, so without this step the write below
        // would fail without a word.
        fs::create_directories(dir.file("config/dorvan"));
        std::ofstream(config_file(), std::ios::binary) << "# the bench room\n"
                                                          "port = /nonexistent/every-run\n"
                                                          "rx-timeout = 50\n"
                                                          "[bench3]\n"
                                                          "port = /nonexistent/bench3\n"
                                                          "[bench4]\n"
                                                          "revision = e\n"
                                                          "[dos]\n"
                                                          "rx-timeout = soon\n";
    }
    std::string config_file() const { return dir.file("config/dorvan/config"); }

    // The environment of this process, with the settings file of the test
    // and $DORVAN_PORT as given ("" unset).
    std::vector<std::string> environment(const std::string& dorvan_port) const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string v = *e;
            // rfind(x, 0) == 0 tests for a prefix without searching further. The "=" in the prefix
            // keeps variables whose names only begin alike. Inherited values have to go, as
            // otherwise the environment would hold two entries of one name, or a DORVAN_PORT where
            // the test wants none.
            if (v.rfind("XDG_CONFIG_HOME=", 0) != 0 && v.rfind("DORVAN_PORT=", 0) != 0) env.push_back(v);
        }
        env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
        if (!dorvan_port.empty()) env.push_back("DORVAN_PORT=" + dorvan_port);
        return env;
    }

    run_result run(const std::vector<std::string>& args, const std::string& dorvan_port) const {
        std::vector<std::string> argv = {dorvan_binary};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_to_end(argv, child_options().with_env(environment(dorvan_port)), patience);
    }

    work_dir dir;
};

// One row of the precedence table: the arguments and $DORVAN_PORT that go in, and the port that
// must come out in the refusal. An empty dorvan_port leaves the variable unset.
struct port_case {
    const char* name;
    std::vector<std::string> args;  // after dorvan (and read)
    const char* dorvan_port;
    const char* port_taken;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const port_case& c, std::ostream* os) { *os << c.name; }

// The rows pin the order: command line over profile, profile over $DORVAN_PORT, $DORVAN_PORT over
// the every-run settings. In the third row all but the command line offer a port, and bench3 wins.
// The last row puts -p before --profile, so that the place on the command line is shown not to
// decide.
const port_case port_cases[] = {
    {"every_run_settings", {}, "", "/nonexistent/every-run"},
    {"dorvan_port_over_every_run", {}, "/nonexistent/env", "/nonexistent/env"},
    {"profile_over_dorvan_port", {"--profile", "bench3"}, "/nonexistent/env", "/nonexistent/bench3"},
    {"a_profile_without_a_port_keeps_dorvan_port", {"--profile=bench4"}, "/nonexistent/env", "/nonexistent/env"},
    {"command_line_over_profile", {"--profile", "bench3", "-p", "/nonexistent/cmd"}, "/nonexistent/env",
     "/nonexistent/cmd"},
    {"command_line_before_the_profile_too", {"-p", "/nonexistent/cmd", "--profile", "bench3"}, "",
     "/nonexistent/cmd"},
};

class BenchProfilePort : public BenchProfiles, public ::testing::WithParamInterface<port_case> {};

TEST_P(BenchProfilePort, ConsoleAndReadTakeThePortByPrecedence) {
    const port_case& c = GetParam();
    // No path in the table exists, so the open fails with ENOENT and the message names the port
    // that was chosen. Which setting won can thus be read from stderr without a serial device.
    const std::string refusal =
        std::string("dorvan: cannot open serial port ") + c.port_taken + ": No such file or directory\n";
    const run_result console = run(c.args, c.dorvan_port);
    EXPECT_EQ(console.status, 1);
    EXPECT_EQ(console.err, refusal);
    std::vector<std::string> read_args = {"read"};
    read_args.insert(read_args.end(), c.args.begin(), c.args.end());
    // The item goes last, after the options: the third row becomes read --profile bench3 H,0100.
    read_args.push_back("H,0100");
    const run_result read = run(read_args, c.dorvan_port);
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.err, refusal);
}

INSTANTIATE_TEST_SUITE_P(Precedence, BenchProfilePort, ::testing::ValuesIn(port_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BenchProfiles, AnUnknownProfileOrABadValueIsOneLineNamingTheFileAndStatus2) {
    // The empty string stands for the console, which has no subcommand. Both programs must give
    // the same text and differ only in the prefix.
    for (const std::string program : {"", "read"}) {
        SCOPED_TRACE(program.empty() ? "console" : "read");
        const std::string prefix = program.empty() ? "dorvan: " : "dorvan read: ";
        std::vector<std::string> args;
        if (!program.empty()) args.push_back(program);
        args.insert(args.end(), {"--profile", "bench9", "H,0100"});
        run_result r = run(args, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, prefix + "unknown profile 'bench9': " + config_file() +
                             " has the profiles bench3, bench4, dos\n");
        // The item is last, so the profile name is the last but one in both forms: index 1 of 3
        // for the console, index 2 of 4 for read.
        args[args.size() - 2] = "dos";
        r = run(args, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, prefix + config_file() +
                             ":9: bad value for --rx-timeout: 'soon' (milliseconds, 1 to 600000)\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(BenchProfiles, HelpAndVersionNeedNoSettings) {
    std::ofstream(config_file(), std::ios::binary) << "garbage\n";
    EXPECT_EQ(run({"--help"}, "").status, 0);
    EXPECT_EQ(run({"-V"}, "").status, 0);
    EXPECT_EQ(run({"read", "--help"}, "").status, 0);
    // The counterpart to the three runs above: --simulate does need the settings, so the same
    // garbage line now ends the run with status 2. This shows that the file is in place and that
    // the others passed because they did not depend on it.
    const run_result r = run({"--simulate"}, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "dorvan: " + config_file() + ":1: expected name = value, or [NAME]\n");
}

// A settings file behind a directory the user may not enter (another
// user's HOME, as under setpriv or su): said once and passed over, unless a
// profile of it is asked for.
TEST_F(BenchProfiles, AnUnreadableSettingsFileIsPassedOverUnlessAProfileOfItIsAsked) {
    std::vector<std::string> as_user;
    const fs::path locked = dir.file("config");
    // Root passes directory permissions, so taking them away would lock nothing. Under root the
    // program therefore runs as nobody against a directory open to its owner only; any other user
    // simply loses all access to the directory.
    if (::geteuid() == 0) {
        if (::getpwnam("nobody") == nullptr || !fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs the user nobody and setpriv";
        as_user = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        fs::permissions(locked, fs::perms::owner_all);
    } else {
        fs::permissions(locked, fs::perms::none);
    }
    auto run_as = [&](const std::vector<std::string>& args) {
        // as_user is empty unless the test runs as root, and then the binary itself comes first.
        // Otherwise setpriv and its options precede it.
        std::vector<std::string> argv = as_user;
        argv.push_back(dorvan_binary);
        argv.insert(argv.end(), args.begin(), args.end());
        return run_to_end(argv, child_options().with_env(environment("")), patience);
    };
    const std::string warning =
        "warning: cannot read settings file " + config_file() + ": " + std::strerror(EACCES) + "\n";
    const run_result read = run_as({"read", "--simulate", "--count-ns", "0", "H,0100"});
    const run_result check = run_as({"--check", "/nonexistent/dash_d.scn"});
    const run_result profile = run_as({"read", "--profile", "bench3", "--simulate", "H,0100"});
    // Access is given back right after the three runs and before the results are compared, since a
    // directory without permissions could not be emptied by its own user either.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.err, "dorvan read: " + warning);
    EXPECT_EQ(read.out.rfind("H,0100,R,0\t", 0), 0u) << read.out;
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(check.err, "dorvan: " + warning + "dorvan: /nonexistent/dash_d.scn: No such file or directory\n");
    EXPECT_EQ(profile.status, 2);
    EXPECT_EQ(profile.err, "dorvan read: " + config_file() + ": " + std::strerror(EACCES) + "\n");
}

// A malformed $DORVAN_PORT is a bad setting, as a bad -p is.
TEST_F(BenchProfiles, AMalformedDorvanPortIsABadSetting) {
    fs::remove(config_file());
    // The value passed in holds a real ESC byte, while the message must show it as the four
    // characters \x1b. Printed raw, ESC [2J would clear the terminal that shows the refusal.
    const std::string refusal = "dorvan: $DORVAN_PORT: bad port URL rfc2217://bench\\x1b[2J: ':PORT' missing\n";
    const run_result console = run({}, "rfc2217://bench\x1b[2J");
    EXPECT_EQ(console.status, 2);
    EXPECT_EQ(console.err, refusal);
    const run_result read = run({"read", "H,0100"}, "rfc2217://bench\x1b[2J");
    EXPECT_EQ(read.status, 2);
    EXPECT_EQ(read.err, refusal);
    // Not used, not refused.
    EXPECT_EQ(run({"read", "--simulate", "--count-ns", "0", "H,0100"}, "rfc2217://bench").status, 0);
}

// Relative paths of the settings file are the start directory's, also
// with screens set, and the messages name them as resolved.
TEST_F(BenchProfiles, RelativePathsOfTheSettingsAreTheStartDirectorysAndToldResolved) {
    fs::create_directories(dir.file("scr"));
    fs::copy_file(dir.file("dash_d.scn"), dir.file("scr/dash_d.scn"));
    std::ofstream(config_file(), std::ios::binary) << "screens = scr\nlog = mylogs\ntrace = run.trace\n";
    // With sh -c, the first word after the script becomes $0, here the directory, and the rest
    // become "$@". The exec replaces the shell, so the exit status is that of the binary, started
    // in that directory.
    const std::vector<std::string> read = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(), dorvan_binary,
                                           "read",    "--simulate", "--count-ns", "0", "--screen", "dash_d.scn"};
    // The first run comes before mylogs exists, so its refusal shows the resolved path. It also
    // shows that the log directory is not created by the program, which is why the test makes it
    // before the second run.
    run_result r = run_to_end(read, child_options().with_env(environment("")), patience);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dorvan: cannot use log directory " + dir.file("mylogs") + ": No such file or directory\n");
    fs::create_directories(dir.file("mylogs"));
    r = run_to_end(read, child_options().with_env(environment("")), patience);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_empty(dir.file("mylogs")));
    EXPECT_TRUE(fs::exists(dir.file("run.trace")));
    // With screens = scr, a path resolved against the screens directory would end up here.
    EXPECT_FALSE(fs::exists(dir.file("scr/mylogs")));
    EXPECT_FALSE(fs::exists(dir.file("scr/run.trace")));
}

// The console on its terminal: the revision and the screens directory of a
// profile, the simulated PCU of the settings for every run.
TEST_F(BenchProfiles, TheConsoleRunsTheProfilesRevisionOnItsScreens) {
    if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed";
    const std::string screens = dir.file("bench-screens");
    fs::create_directories(screens);
    fs::copy_file(dir.file("dash_e.scn"), screens + "/dash_e.scn");
    // Removing the copy in the start directory leaves bench-screens as the only one of the two
    // places that holds dash_e.scn, so the console can show it only by following the profile's
    // screens setting.
    fs::remove(dir.file("dash_e.scn"));
    std::ofstream(config_file(), std::ios::binary) << "simulate = yes\n"
                                                      "count-ns = 0\n"
                                                      "[bench4]\n"
                                                      "revision = e\n"
                                                      "screens = " + screens + "\n";
    tmux_session s(dorvan_command({"--profile", "bench4"}),
                   in_dir(dir.path()).with_env("XDG_CONFIG_HOME=" + dir.file("config")));
    ASSERT_TRUE(s.wait_for("Input file = dash_e.scn", patience));
    EXPECT_TRUE(s.capture().contains("PCU software version: Rev. e")) << s.capture().text();
    s.send_text("\r");
    ASSERT_TRUE(s.wait_for("PCU DASHBOARD", patience)) << s.capture().text();
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
}

}  // namespace
}  // namespace dorvan::e2e

#endif  // DORVAN_BINARY && DORVAN_PCU_SIM
