#include "text/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvan {
namespace {

struct CaseCase {
    const char* name;
    std::string a, b;
    bool same;
};

class AsciiCase : public ::testing::TestWithParam<CaseCase> {};

TEST_P(AsciiCase, OnlyAsciiLettersFold) {
    EXPECT_EQ(same_ignoring_ascii_case(GetParam().a, GetParam().b), GetParam().same);
}

// The bytes next to the letters ('@' and '`', '[' and '{') and the bytes of
// other encodings stay apart: a fold by offset or by the locale would join them.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiCase,
    ::testing::Values(CaseCase{"Letters", "MqTTs", "mqttS", true},
                      CaseCase{"Empty", "", "", true},
                      CaseCase{"OtherLength", "mqtt", "mqtts", false},
                      CaseCase{"AtAndBacktick", "@", "`", false},
                      CaseCase{"BracketAndBrace", "[", "{", false},
                      CaseCase{"Latin1Letters", "\xc4", "\xe4", false},
                      CaseCase{"Utf8Letters", "\xc3\x84", "\xc3\xa4", false},
                      CaseCase{"ControlAndColon", "\x1a", ":", false}),
    [](const ::testing::TestParamInfo<CaseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvan
