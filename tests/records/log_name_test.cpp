/*
 * Checks the file name made for a log from the screen's name, the start time and a running number.
 * Folders and the ".scn" ending are dropped, and an empty name becomes "screen".
 */
#include "records/log_name.h"

#include <gtest/gtest.h>

namespace dorvan {
namespace {

const local_time started{2026, 12, 24, 21, 4, 5, 123, 60};

TEST(LogFileName, ScreenNameAndStartTime) {
    // Number 1 adds no suffix; from 2 on it follows the time, as in "-2".
    EXPECT_EQ(log_file_name("dash_d.scn", started, 1), "dash_d_2026-12-24_210405.csv");
    EXPECT_EQ(log_file_name("dash_d.scn", started, 2), "dash_d_2026-12-24_210405-2.csv");
    EXPECT_EQ(log_file_name("fault_e.scn", {2027, 1, 2, 3, 4, 5, 0, 0}, 12), "fault_e_2027-01-02_030405-12.csv");
}

TEST(LogFileName, KeepsOnlyCharactersEveryFileSystemTakes) {
    // Replacement goes byte by byte: the two bytes of "\xc3\xa9" give two underscores, and the one
    // before the date makes three.
    const struct {
        const char* screen;
        const char* name;
    } cases[] = {
        {"screens/tms_tune.scn", "tms_tune_2026-12-24_210405.csv"},
        {"../my screen:v2*?.scn", "my_screen_v2___2026-12-24_210405.csv"},
        {"a\\b<c>|\"d\".scn", "a_b_c___d__2026-12-24_210405.csv"},
        {"noext", "noext_2026-12-24_210405.csv"},
        {".hidden", "_hidden_2026-12-24_210405.csv"},
        {"-rf.scn", "_rf_2026-12-24_210405.csv"},
        {"", "screen_2026-12-24_210405.csv"},
        {"dir/", "screen_2026-12-24_210405.csv"},
        {"caf\xc3\xa9.scn", "caf___2026-12-24_210405.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_file_name(c.screen, started, 1), c.name) << c.screen;
}

TEST(LogFileName, LongNamesAreCut) {
    const std::string name = log_file_name(std::string(300, 'x') + ".scn", started, 1);
    // 300 characters are cut to 64, not counting date and ending.
    EXPECT_EQ(name, std::string(64, 'x') + "_2026-12-24_210405.csv");
}

}  // namespace
}  // namespace dorvan
