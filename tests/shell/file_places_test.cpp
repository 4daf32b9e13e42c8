/*
 * Checks where screens and the configuration file are looked for. The table hands in the data,
 * configuration and home directories and the program path as plain strings, so the environment of
 * the test run plays no part. The last test instead asks for the running program's real path.
 */
#include "shell/file_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

struct places_case {
    const char* name;
    program_places places;
    std::vector<std::string> screen_dirs;
    // Empty when neither the XDG configuration directory nor home is an absolute path.
    std::string config;
};

TEST(FilePlaces, XdgDirectoriesThenHomeThenTheInstallationBesideTheProgram) {
    const places_case cases[] = {
        {"defaults_under_home", {"", "", "/home/tech", "/usr/bin/dorvan"},
         {"/home/tech/.local/share/dorvan/screens", "/usr/share/dorvan/screens"}, "/home/tech/.config/dorvan/config"},
        {"xdg_wins", {"/data", "/conf", "/home/tech", "/opt/pcu/bin/dorvan"},
         {"/data/dorvan/screens", "/opt/pcu/share/dorvan/screens"}, "/conf/dorvan/config"},
        {"relative_xdg_ignored", {"data", "conf", "/home/tech", "/usr/bin/dorvan"},
         {"/home/tech/.local/share/dorvan/screens", "/usr/share/dorvan/screens"}, "/home/tech/.config/dorvan/config"},
        {"no_home", {"", "", "", "/usr/local/bin/dorvan"}, {"/usr/local/share/dorvan/screens"}, ""},
        {"relative_home_ignored", {"", "", "home", ""}, {}, ""},
        {"staged_prefix", {"", "", "", "/tmp/stage/usr/bin/dorvan"}, {"/tmp/stage/usr/share/dorvan/screens"}, ""},
    };
    for (const places_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen_search_dirs(c.places), c.screen_dirs);
        EXPECT_EQ(config_file_path(c.places), c.config);
    }
}

TEST(FilePlaces, ThisProgramIsFoundByItsOwnPath) {
    const program_places p = this_program_places();
    ASSERT_FALSE(p.program.empty());
    // The path must end in "/shell_tests": for "/b/shell_tests", 14 characters, the last slash is
    // at 14 - 11 - 1 = 2.
    EXPECT_EQ(p.program.rfind('/'), p.program.size() - std::string("shell_tests").size() - 1) << p.program;
}

}  // namespace
}  // namespace dorvan
