#include "limits/verdict.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvan {
namespace {

struct verdict_case {
    const char* name;
    const char* rule;  // after the item
    char format;
    uint16_t bitpos;
    uint16_t data;
    bool read_ok;
    verdict expected;
};

class Verdict : public ::testing::TestWithParam<verdict_case> {};

TEST_P(Verdict, JudgesTheValueTheScreenShows) {
    const verdict_case& c = GetParam();
    const item_identity id{'H', 0x0100, c.format, c.bitpos};
    const std::string text = identity_text(id).substr(1, identity_text(id).size() - 2) + " " + c.rule + "\n";
    const limits_file file = parse_limits(text, {id});
    ASSERT_EQ(file.rules.size(), 1u) << (file.problems.empty() ? "" : file.problems[0].text);
    data_item item;
    item.loc = 'H';
    item.address = 0x0100;
    item.disp_format = c.format;
    item.bitpos = c.bitpos;
    item.data = c.data;
    EXPECT_EQ(verdict_name(judge(file.rules[0], item, c.read_ok)), verdict_name(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Verdict,
    ::testing::Values(
        // A: data 245 shows 14.65, 250 shows 14.95, 200 shows 11.96.
        verdict_case{"A_Inside", "11.5..14.8", 'A', 0, 245, true, verdict::ok},
        verdict_case{"A_High", "11.5..14.8", 'A', 0, 250, true, verdict::high},
        verdict_case{"A_Low", "12..14.8", 'A', 0, 200, true, verdict::low},
        verdict_case{"A_WarnHigh", "11.5..14.8 warn 12.0..14.6", 'A', 0, 245, true, verdict::warn_high},
        verdict_case{"A_WarnLow", "11.5..14.8 warn 12.0..14.6", 'A', 0, 200, true, verdict::warn_low},
        verdict_case{"A_OpenLow", "..14.8", 'A', 0, 0, true, verdict::ok},
        verdict_case{"A_OpenHigh", "11.5..", 'A', 0, 0xFFFF, true, verdict::ok},
        verdict_case{"A_OpenHighBelow", "11.5..", 'A', 0, 0, true, verdict::low},
        verdict_case{"A_WarnOpenEnd", "11.5..14.8 warn ..14.6", 'A', 0, 200, true, verdict::ok},
        // K: data 512 is 2.5024 V but shows 2.50, at the limit and so
        // inside; 513 shows 2.51.
        verdict_case{"K_AtHighLimit", "1..2.5", 'K', 0, 512, true, verdict::ok},
        verdict_case{"K_AboveHighLimit", "1..2.5", 'K', 0, 513, true, verdict::high},
        verdict_case{"K_AtLowLimit", "2.50..3", 'K', 0, 512, true, verdict::ok},
        verdict_case{"K_AtWarnLimit", "1..3 warn 1.5..2.5", 'K', 0, 512, true, verdict::ok},
        // C: the high byte; R: the signed word.
        verdict_case{"C_AtLimit", "40..120", 'C', 0, 0x7800, true, verdict::ok},
        verdict_case{"C_High", "40..120", 'C', 0, 0x7900, true, verdict::high},
        verdict_case{"R_Negative", "-500..500", 'R', 0, 0xFE0C, true, verdict::ok},  // -500
        verdict_case{"R_NegativeLow", "-500..500", 'R', 0, 0xFE0B, true, verdict::low},  // -501
        verdict_case{"R_AtHigh", "-500..500", 'R', 0, 500, true, verdict::ok},
        // P: by the state's name; bit 0 ignored.
        verdict_case{"P_Expected", "in Park Neut", 'P', 0, 0x0007, true, verdict::ok},  // Neut
        verdict_case{"P_NotExpected", "in Park Neut", 'P', 0, 0x0008, true, verdict::unexpected},  // Drive
        verdict_case{"P_Undef", "in UNDEF", 'P', 0, 0x001E, true, verdict::ok},  // 15
        // B, F, U: by the rendering ON or OFF.
        verdict_case{"B_On", "ON", 'B', 3, 0x0008, true, verdict::ok},
        verdict_case{"B_Off", "ON", 'B', 3, 0x0000, true, verdict::unexpected},
        verdict_case{"F_On", "ON", 'F', 3, 0x0008, true, verdict::ok},
        verdict_case{"F_OffExpected", "OFF", 'F', 3, 0x0008, true, verdict::unexpected},
        verdict_case{"U_ClearShowsOn", "ON", 'U', 4, 0x0000, true, verdict::ok},
        verdict_case{"U_SetShowsOff", "ON", 'U', 4, 0x0010, true, verdict::unexpected},
        // A failed read is never judged by the value kept from before.
        verdict_case{"FailedReadOfGoodValue", "11.5..14.8", 'A', 0, 245, false, verdict::not_read},
        verdict_case{"FailedReadOfBadValue", "11.5..14.8", 'A', 0, 250, false, verdict::not_read},
        verdict_case{"FailedReadOfBit", "ON", 'B', 3, 0x0008, false, verdict::not_read},
        verdict_case{"FailedReadOfState", "in Park", 'P', 0, 0x0002, false, verdict::not_read}),
    [](const ::testing::TestParamInfo<verdict_case>& info) { return std::string(info.param.name); });

TEST(VerdictMark, MarksWhatIsOutside) {
    EXPECT_EQ(verdict_mark(verdict::low), '<');
    EXPECT_EQ(verdict_mark(verdict::high), '>');
    EXPECT_EQ(verdict_mark(verdict::unexpected), '!');
    for (verdict v : {verdict::ok, verdict::warn_low, verdict::warn_high, verdict::not_read})
        EXPECT_EQ(verdict_mark(v), 0) << verdict_name(v);
}

}  // namespace
}  // namespace dorvan
