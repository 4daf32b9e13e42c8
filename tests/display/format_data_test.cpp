/*
 * Checks the text that format_data writes into an item's disp_str for a format letter, a data word
 * and a bit number. A table covers chosen words for each letter, and a sweep over all 65536 words
 * compares A and K with snprintf on doubles. The last two tests call format_data directly to see
 * what happens to the item around the text: its input fields must stay, and a second call must
 * leave nothing of the first.
 */
#include "display/format_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/case_name.h"

namespace dorvan {
namespace {

// Builds a fresh item per call, so no text carries over from one case to the next. The result is
// copied into a std::string, which outlives the local item and makes the comparisons go by
// content. The bit number defaults to 0 for the formats that do not read it.
std::string render(char format, uint16_t data, uint16_t bitpos = 0) {
    data_item item;
    item.disp_format = format;
    item.data = data;
    item.bitpos = bitpos;
    format_data(item);
    return item.disp_str;
}

// One row of the table: the three inputs of render() and the exact text expected, brackets and
// padding included.
struct format_case {
    char format;
    uint16_t data;
    uint16_t bitpos;
    const char* expected;
};

// Adds nothing to the parameter; it exists so that the table below can be instantiated on it.
class FormatData : public testing::TestWithParam<format_case> {};

TEST_P(FormatData, RendersTheFormatsText) {
    const format_case& c = GetParam();
    EXPECT_EQ(render(c.format, c.data, c.bitpos), c.expected)
        << "format '" << c.format << "' data 0x" << std::hex << c.data << " bitpos " << std::dec << c.bitpos;
}

// The pairs of neighbouring words sit where the width changes. For A, 16721 gives 999.98 and 16722
// gives 1000.04, one character more. For K, 20459 gives 99.9951, which rounds up to 100.00, so the
// rounded value decides the width. For P, 0xFFE9 shifted right once and masked with 0x0F is 4, the
// same state as 0x0009.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, FormatData,
    testing::Values(
        // A: data / 255.0 * 15.25, 8 characters up to 999.98, 9 from 1000.00 on
        format_case{'A', 0, 0, "[  0.00]"}, format_case{'A', 100, 0, "[  5.98]"},
        format_case{'A', 255, 0, "[ 15.25]"}, format_case{'A', 16721, 0, "[999.98]"},
        format_case{'A', 16722, 0, "[1000.04]"}, format_case{'A', 0xFFFF, 0, "[3919.25]"},
        // K: data / 1023.0 * 5.0, 7 characters below 100.00, 8 from 100.00 on
        format_case{'K', 0, 0, "[ 0.00]"}, format_case{'K', 512, 0, "[ 2.50]"},
        format_case{'K', 1023, 0, "[ 5.00]"}, format_case{'K', 20458, 0, "[99.99]"},
        format_case{'K', 20459, 0, "[100.00]"}, format_case{'K', 0xFFFF, 0, "[320.31]"},
        // B, F, U: one bit, U inverted
        format_case{'B', 0x0008, 3, "[ON "}, format_case{'F', 0x0008, 3, "[ X ] "},
        format_case{'U', 0x0008, 3, "[OFF"}, format_case{'B', 0x0008, 2, "[OFF"},
        format_case{'F', 0x0008, 2, "[   ] "}, format_case{'U', 0x0008, 2, "[ON "},
        format_case{'B', 0, 0, "[OFF"}, format_case{'F', 0, 0, "[   ] "}, format_case{'U', 0, 0, "[ON "},
        format_case{'B', 0x8000, 15, "[ON "}, format_case{'U', 0x8000, 15, "[OFF"},
        format_case{'B', 0x7FFF, 15, "[OFF"},
        // bitpos beyond the word: the bit reads as clear
        format_case{'B', 0xFFFF, 16, "[OFF"}, format_case{'F', 0xFFFF, 17, "[   ] "},
        format_case{'U', 0xFFFF, 32, "[ON "}, format_case{'B', 0xFFFF, 0xFFFF, "[OFF"},
        // C: high byte in three digits
        format_case{'C', 0, 0, "[ 000]"}, format_case{'C', 0x1234, 0, "[ 018]"},
        format_case{'C', 0x00FF, 0, "[ 000]"}, format_case{'C', 0xFF00, 0, "[ 255]"},
        format_case{'C', 0xFFFF, 0, "[ 255]"},
        // P: state (data >> 1) & 0x0F; bit 0 and bits 5 to 15 ignored
        format_case{'P', 0 << 1, 0, "[Reset ]"}, format_case{'P', 1 << 1, 0, "[Park  ]"},
        format_case{'P', 2 << 1, 0, "[Revers]"}, format_case{'P', 3 << 1, 0, "[Neut  ]"},
        format_case{'P', 4 << 1, 0, "[Drive ]"}, format_case{'P', 5 << 1, 0, "[Low 3 ]"},
        format_case{'P', 6 << 1, 0, "[Low 2 ]"}, format_case{'P', 7 << 1, 0, "[Low 1 ]"},
        format_case{'P', 8 << 1, 0, "[Low 0 ]"}, format_case{'P', 9 << 1, 0, "[FAULT ]"},
        format_case{'P', 10 << 1, 0, "[Shift ]"}, format_case{'P', 11 << 1, 0, "[UNDEF ]"},
        format_case{'P', 12 << 1, 0, "[UNDEF ]"}, format_case{'P', 13 << 1, 0, "[UNDEF ]"},
        format_case{'P', 14 << 1, 0, "[UNDEF ]"}, format_case{'P', 15 << 1, 0, "[UNDEF ]"},
        format_case{'P', 0x0001, 0, "[Reset ]"}, format_case{'P', 0x0009, 0, "[Drive ]"},
        format_case{'P', 0xFFE9, 0, "[Drive ]"}, format_case{'P', 0x0017, 0, "[UNDEF ]"},
        // R and every other character: signed decimal, zero-filled to six
        format_case{'R', 0, 0, "[000000]"}, format_case{'R', 100, 0, "[000100]"},
        format_case{'R', 0x7FFF, 0, "[032767]"}, format_case{'R', 0x8000, 0, "[-32768]"},
        format_case{'R', 0xFFFF, 0, "[-00001]"}, format_case{'a', 0xFFFE, 0, "[-00002]"},
        format_case{'k', 1023, 0, "[001023]"}, format_case{' ', 100, 0, "[000100]"},
        format_case{'\0', 0x8000, 0, "[-32768]"}, format_case{'X', 42, 3, "[000042]"}),
    [](const auto& info) {
        // The name is made of all three inputs, because GoogleTest refuses two cases with one
        // name: a row that repeats the format, data and bit number of another cannot be added.
        return test_names::char_name(info.param.format) + "_" + test_names::word_name(info.param.data) + "_bit" +
               std::to_string(info.param.bitpos);
    });

// The single-precision path prints what the double-precision computation
// prints, for every data word.
TEST(FormatDataScaled, AandKMatchTheDoubleComputationForEveryWord) {
    // The counter is wider than the data word on purpose: a uint16_t would wrap from 0xFFFF to 0
    // and the loop would not end.
    for (unsigned data = 0; data <= 0xFFFF; ++data) {
        char expected[32];
        // The 6 is a minimum width, not a limit: word 100 is padded to "[  5.98]", while 65535
        // grows to "[3919.25]".
        std::snprintf(expected, sizeof expected, "[%6.2f]", data / 255.0 * 15.25);
        // ASSERT ends the test at the first differing word, so a wrong scale factor does not print
        // a failure for thousands of words.
        ASSERT_EQ(render('A', static_cast<uint16_t>(data)), expected) << "A data " << data;
        std::snprintf(expected, sizeof expected, "[%5.2f]", data / 1023.0 * 5.0);
        ASSERT_EQ(render('K', static_cast<uint16_t>(data)), expected) << "K data " << data;
    }
}

// The widest rendering fits the display string and leaves the item's other
// fields as they were.
TEST(FormatDataScaled, WidestRenderingLeavesOtherFieldsAlone) {
    // Each field gets a recognisable value that is not zero, so a write past the text or into an
    // input field would show in the checks below.
    data_item item;
    item.address = 0x1234;
    item.data = 0xFFFF;
    item.bitpos = 7;
    item.loc = 'H';
    item.disp_format = 'A';
    item.scn = {5, 9};
    format_data(item);
    // 65535 / 255 is exactly 257, and 257 * 15.25 is 3919.25. With its brackets that is nine
    // characters, so disp_str needs ten bytes with the terminator.
    EXPECT_STREQ(item.disp_str, "[3919.25]");
    EXPECT_EQ(item.address, 0x1234);
    EXPECT_EQ(item.data, 0xFFFF);
    EXPECT_EQ(item.bitpos, 7);
    EXPECT_EQ(item.loc, 'H');
    EXPECT_EQ(item.disp_format, 'A');
    EXPECT_EQ(item.scn.row, 5);
    EXPECT_EQ(item.scn.col, 9);
}

// Every rendering replaces the whole previous text.
TEST(FormatDataScaled, ShorterRenderingReplacesLongerOne) {
    // The same item is rendered twice, first to eight characters and then to seven. If the second
    // call did not end its text, the old closing bracket would remain behind the new one.
    data_item item;
    item.disp_format = 'K';
    item.data = 0xFFFF;
    format_data(item);
    EXPECT_STREQ(item.disp_str, "[320.31]");
    item.data = 0;
    format_data(item);
    EXPECT_STREQ(item.disp_str, "[ 0.00]");
}

}  // namespace
}  // namespace dorvan
