#include "limits/limits_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

// The items of a small screen: the rules below may name only these.
const std::vector<item_identity> screen = {
    {'H', 0x0100, 'A', 0}, {'H', 0x010C, 'K', 0}, {'H', 0x010A, 'C', 0}, {'T', 0x0030, 'R', 0},
    {'T', 0x0020, 'P', 0}, {'H', 0x0104, 'B', 3}, {'H', 0x0104, 'U', 4}, {'X', 0, 'F', 1},
};

struct problem_case {
    const char* name;
    const char* text;
    int line;
    int col;
    const char* message;  // a part of the message
};

class LimitsProblem : public ::testing::TestWithParam<problem_case> {};

TEST_P(LimitsProblem, IsToldAtItsLineAndColumn) {
    const problem_case& c = GetParam();
    const limits_file file = parse_limits(c.text, screen);
    ASSERT_EQ(file.problems.size(), 1u) << (file.problems.empty() ? "" : file.problems[0].text);
    EXPECT_EQ(file.problems[0].at.line, c.line);
    EXPECT_EQ(file.problems[0].at.col, c.col);
    EXPECT_NE(file.problems[0].text.find(c.message), std::string::npos) << file.problems[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LimitsProblem,
    ::testing::Values(
        problem_case{"NotAnItem", "# supply\n\n  H,01zz,A,0 1..2\n", 3, 3, "not an item"},
        problem_case{"ItemWithoutBit", "H,0100,A 1..2\n", 1, 1, "not an item"},
        problem_case{"BadLocation", "Q,0100,A,0 1..2\n", 1, 1, "location must be H, T or X"},
        problem_case{"BadFormat", "H,0100,Z,0 1..2\n", 1, 1, "format must be one of"},
        problem_case{"BitAbove15", "H,0104,B,16 ON\n", 1, 1, "bit must be 0 to 15"},
        problem_case{"ItemNotOnScreen", "H,0100,A,0 1..2\nH,0102,A,0 1..2\n", 2, 1, "screen has no item H,0102,A,0"},
        problem_case{"NoRule", "H,0100,A,0   \n", 1, 11, "no rule after the item"},
        problem_case{"NotABand", "H,0100,A,0 12\n", 1, 12, "not a band"},
        problem_case{"LowNotANumber", "H,0100,A,0 x..14\n", 1, 12, "'x' is not a number"},
        problem_case{"HighNotANumber", "H,0100,A,0 11.5..1e\n", 1, 18, "'1e' is not a number"},
        problem_case{"InfinityIsNoNumber", "H,0100,A,0 ..inf\n", 1, 14, "not a number"},
        problem_case{"BothEndsOpen", "H,0100,A,0 ..\n", 1, 12, "needs a low or a high limit"},
        problem_case{"LowAboveHigh", "H,0100,A,0 14.8..11.5\n", 1, 12, "LOW above HIGH"},
        problem_case{"WarnLowAboveHigh", "H,0100,A,0 11..15 warn 14..12\n", 1, 24, "LOW above HIGH"},
        problem_case{"WarnOutsideBelow", "H,0100,A,0 11.5..14.8 warn 11..14\n", 1, 28, "outside the limits"},
        problem_case{"WarnOutsideAbove", "H,0100,A,0 11.5..14.8 warn 12..15\n", 1, 28, "outside the limits"},
        problem_case{"WarnOutsideOpenBand", "H,0100,A,0 ..14.8 warn 15..\n", 1, 24, "outside the limits"},
        problem_case{"WarnWithoutBand", "H,0100,A,0 11..15 warn\n", 1, 19, "'warn' without a band"},
        problem_case{"UnknownState", "T,0020,P,0 in Park Nuet\n", 1, 20, "'Nuet' is not a state of format P"},
        problem_case{"LowStateWithoutNumber", "T,0020,P,0 in Low\n", 1, 15, "'Low' is not a state"},
        problem_case{"InWithoutState", "T,0020,P,0 in\n", 1, 12, "'in' without a state"},
        problem_case{"BandOnState", "T,0020,P,0 1..3\n", 1, 12, "format P takes 'in'"},
        problem_case{"StatesOnBand", "H,0100,A,0 in Park\n", 1, 12, "format A takes a band"},
        problem_case{"OnOnBand", "T,0030,R,0 ON\n", 1, 12, "format R takes a band"},
        problem_case{"BandOnBit", "H,0104,B,3 0..1\n", 1, 12, "format B takes the rendering expected"},
        problem_case{"LowerCaseOn", "X,0,F,1 on\n", 1, 9, "'on' is not ON or OFF"},
        problem_case{"TextAfterRule", "H,0104,U,4 OFF please\n", 1, 16, "'please' after the rule"},
        problem_case{"TextAfterWarn", "H,0100,A,0 1..20 warn 2..19 x\n", 1, 29, "'x' after the rule"},
        problem_case{"TwoRulesForOneItem", "H,0100,A,0 1..20\n[H,0100,A,0] 2..3\n", 2, 1,
                     "second rule for H,0100,A,0 (the first is on line 1)"},
        problem_case{"ControlBytesQuoted", "H,0100,A,0 \x1b[2J\n", 1, 12, "'\\x1b[2J' is not a band"}),
    [](const ::testing::TestParamInfo<problem_case>& info) { return std::string(info.param.name); });

TEST(LimitsFile, TellsEveryProblemOfTheFileInOneRun) {
    const limits_file file = parse_limits("H,0100,A,0 14..11\r\nH,0102,A,0 1..2\r\nT,0020,P,0 in Nowhere\r\n"
                                          "H,010C,K,0 1..4\r\n",
                                          screen);
    ASSERT_EQ(file.problems.size(), 3u);
    EXPECT_EQ(file.problems[0].at.line, 1);
    EXPECT_EQ(file.problems[1].at.line, 2);
    EXPECT_EQ(file.problems[2].at.line, 3);
    ASSERT_EQ(file.rules.size(), 1u);  // the sound rule is kept
    EXPECT_EQ(file.rules[0].item, (item_identity{'H', 0x010C, 'K', 0}));
}

TEST(LimitsFile, ReadsEachKindOfRule) {
    const limits_file file = parse_limits("# the dashboard\n"
                                          "H,0100,A,0  11.5..14.8 warn 12.0..14.6   # battery\n"
                                          "\tH,010C,K,0\t..4.8\n"
                                          "H,010A,C,0 -10..\n"
                                          "T,0020,P,0 in Park Low 3 UNDEF\n"
                                          "H,0104,U,4 OFF\n",
                                          screen);
    ASSERT_TRUE(file.problems.empty()) << file.problems[0].text;
    ASSERT_EQ(file.rules.size(), 5u);
    const limit_rule& battery = file.rules[0];
    EXPECT_EQ(battery.kind, rule_kind::band);
    EXPECT_EQ(battery.band.low, 11.5);
    EXPECT_EQ(battery.band.high, 14.8);
    EXPECT_EQ(battery.warn.low, 12.0);
    EXPECT_EQ(battery.warn.high, 14.6);
    EXPECT_EQ(battery.text, "11.5..14.8 warn 12.0..14.6");
    EXPECT_EQ(battery.at.line, 2);
    EXPECT_EQ(file.rules[1].at.col, 2);
    EXPECT_FALSE(file.rules[1].band.low.has_value());
    EXPECT_EQ(band_text(file.rules[1].band), "..4.8");
    EXPECT_EQ(band_text(file.rules[2].band), "-10..");
    EXPECT_EQ(file.rules[3].kind, rule_kind::states);
    EXPECT_EQ(file.rules[3].states, (1u << 1) | (1u << 5) | 0xF800u);  // Park, Low 3, UNDEF (11 to 15)
    EXPECT_EQ(file.rules[4].kind, rule_kind::bit);
    EXPECT_FALSE(file.rules[4].expect_on);
    EXPECT_EQ(file.rule_for({'H', 0x0104, 'U', 4}), &file.rules[4]);
    EXPECT_EQ(file.rule_for({'H', 0x0104, 'B', 3}), nullptr);
}

TEST(LimitsFile, ItemsNamedOneByOneTakeRulesForAnyItem) {
    const limits_file file = parse_limits("H,0102,A,0 1..2\nH,0100,A,0 1..2\n", nullptr);
    EXPECT_TRUE(file.problems.empty());
    EXPECT_EQ(file.rules.size(), 2u);
}

TEST(LimitsFile, AnEmptyFileHasNoRules) {
    const limits_file file = parse_limits("\n# nothing\n\n", screen);
    EXPECT_TRUE(file.rules.empty());
    EXPECT_TRUE(file.problems.empty());
}

}  // namespace
}  // namespace dorvan
