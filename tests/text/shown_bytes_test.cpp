/*
 * Feeds text, control bytes and malformed UTF-8 to shown_bytes and checks that printable text
 * comes out unchanged while the rest turns into \xNN text.
 */
#include "text/shown_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvan {
namespace {

struct ShownCase {
    const char* name;
    std::string input;
    std::string shown;
};

class ShownBytes : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownBytes, ControlsAndBrokenUtf8AreWrittenAsHex) {
    EXPECT_EQ(shown_bytes(GetParam().input), GetParam().shown);
}

// Escaping goes byte by byte: the well-formed C1 character c2 9b gives \xc2\x9b, and a cut e2 80
// gives two escapes. Nul passes its length, since a plain literal would end at the zero byte.
// "\x9b" "2J" is split because the 2 would otherwise join the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownBytes,
    ::testing::Values(
        ShownCase{"Plain", "Battery (V) 14.2", "Battery (V) 14.2"},
        ShownCase{"ClearAndTitle", "\x1b[2J\x1b]2;PWNED\x07", "\\x1b[2J\\x1b]2;PWNED\\x07"},
        ShownCase{"Nul", std::string("a\0b", 3), "a\\x00b"},
        ShownCase{"TabNewlineDel", "a\tb\nc\x7f", "a\\x09b\\x0ac\\x7f"},
        ShownCase{"Utf8Kept", "\xc2\xb0" "C \xe2\x80\xa6 \xf0\x9f\x98\x80", "\xc2\xb0" "C \xe2\x80\xa6 \xf0\x9f\x98\x80"},
        ShownCase{"C1CsiEncoded", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        ShownCase{"C1CsiRaw", "\x9b" "2J", "\\x9b2J"},
        ShownCase{"TruncatedSequence", "ab\xe2\x80", "ab\\xe2\\x80"},
        ShownCase{"Overlong", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        ShownCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        ShownCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvan
