// Limits on the operator's screen, in tmux: the terminal's own attributes
// read back with capture-pane -e.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

constexpr const char* reverse_on = "\x1b[7m";
constexpr const char* underline_on = "\x1b[4m";

class ScreenMarks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    }
    work_dir dir;
};

TEST_F(ScreenMarks, OutsideIsReverseWarningIsUnderlinedWithTheMarkInTheFieldsBlank) {
    // Battery 14.95 V (high), throttle 2.50 V (above its warning band),
    // kickdown off where on is expected.
    std::ofstream(dir.file("dash_d.limits")) << "H,0100,A,0 11.5..14.8\nH,010C,K,0 ..5 warn 0.5..1.0\nH,0104,B,2 ON\n";
    pcu_sim sim(dir, {"--set", "hc11 0100=00fa", "--set", "hc11 010c=0200", "--set", "hc11 0104=0000"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "100"}), in_dir(dir.path()));
    ASSERT_TRUE(s.wait_for("Press [ENTER]"));
    s.send_keys("Enter");
    // The first sweep that finds the battery high says so in the slot.
    ASSERT_TRUE(s.wait_for("Status: Battery (V) 14.95: high, limits 11.5..14.8"));
    ASSERT_TRUE(s.wait_for("Kickdown            [OFF ]!"));
    const screen_capture plain = s.capture();
    EXPECT_EQ(plain.row(4).substr(0, 40), " Battery        (V)  [ 14.95]>          ");
    EXPECT_EQ(plain.row(6).substr(0, 40), " Throttle pos.  (V)  [ 2.50]            ");  // no mark for a warning

    const std::vector<std::string> rows = s.capture_with_attributes();
    ASSERT_GE(rows.size(), 11u);
    EXPECT_NE(rows[3].find(std::string(reverse_on) + "[ 14.95]"), std::string::npos) << rows[3];
    EXPECT_NE(rows[5].find(std::string(underline_on) + "[ 2.50]"), std::string::npos) << rows[5];
    EXPECT_NE(rows[10].find(std::string(reverse_on) + "[OFF"), std::string::npos) << rows[10];
    // The fields without a rule and the labels stay plain.
    EXPECT_EQ(rows[4].find("\x1b["), std::string::npos) << rows[4];
    EXPECT_EQ(rows[3].find("\x1b["), rows[3].find("[ 14.95]") - std::string(reverse_on).size()) << rows[3];
    s.send_keys("x");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(ScreenMarks, WithoutALimitsFileNothingChanges) {
    pcu_sim sim(dir, {"--set", "hc11 0100=00fa", "--set", "hc11 0104=0000"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_TRUE(s.wait_for("Press [ENTER]"));
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for("Kickdown            [OFF ]  "));
    ASSERT_TRUE(s.wait_for(" Battery        (V)  [ 14.95]     "));
    for (const std::string& row : s.capture_with_attributes())
        EXPECT_EQ(row.find("\x1b[7m"), std::string::npos) << row;
    s.send_keys("x");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(ScreenMarks, ALimitsFileWithProblemsKeepsTheConsoleFromStarting) {
    std::ofstream(dir.file("dash_d.limits")) << "H,0100,A,0 14.8..11.5\n";
    const run_result run = run_to_end({dorvan_binary, "-C", dir.path(), "--simulate"}, child_options(), patience);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("dash_d.limits:1:12: LOW above HIGH"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace dorvan::e2e

#endif
