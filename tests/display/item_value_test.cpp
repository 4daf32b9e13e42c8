/*
 * Checks the two texts that stand for an item outside the screen: its bare value, without brackets
 * and padding, and the marker text that identifies it. Values are tested per format letter
 * together with the kind that kind_of_format gives the letter. Identities are written by
 * identity_text and read back by parse_identity from the end of a longer header, so the two
 * functions have to agree on one exact form.
 */
#include "display/item_value.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"

namespace dorvan {
namespace {

// One row of the table: format letter, data word and bit number, and the value text expected for
// them.
struct value_case {
    char disp_format;
    uint16_t data;
    uint16_t bitpos;
    const char* value;
};

// The location is the same for every case; what varies is the letter, the word and the bit that
// the value is made from.
data_item item_of(char disp_format, uint16_t data, uint16_t bitpos) {
    data_item item;
    item.loc = 'H';
    item.disp_format = disp_format;
    item.data = data;
    item.bitpos = bitpos;
    return item;
}

// Carries only the parameter; each case builds its own item in the test body.
class ItemValue : public ::testing::TestWithParam<value_case> {};

TEST_P(ItemValue, IsTheScreensValueWithoutItsPadding) {
    const value_case& c = GetParam();
    EXPECT_EQ(item_value(item_of(c.disp_format, c.data, c.bitpos)), c.value);
}

// Some rows worked out: A with 100 is 100 / 255 * 15.25 = 5.98. P with 0x000A is state 5, "Low 3",
// and 0x0016 is state 11, which has no name of its own and gives "UNDEF". C with 0x1234 takes
// 0x12, which is 18, without the leading zero that the screen shows.
INSTANTIATE_TEST_SUITE_P(
    Formats, ItemValue,
    ::testing::Values(
        // Volts, rounded as the screen rounds them.
        value_case{'A', 0, 0, "0.00"}, value_case{'A', 100, 0, "5.98"}, value_case{'A', 255, 0, "15.25"},
        value_case{'A', 16722, 0, "1000.04"}, value_case{'A', 65535, 0, "3919.25"},
        value_case{'K', 512, 0, "2.50"}, value_case{'K', 1023, 0, "5.00"}, value_case{'K', 65535, 0, "320.31"},
        // Bits: B and F as the bit, U inverted as its rendering shows.
        value_case{'B', 0x0008, 3, "1"}, value_case{'F', 0x0008, 3, "1"}, value_case{'U', 0x0008, 3, "0"},
        value_case{'B', 0x0008, 2, "0"}, value_case{'F', 0x0000, 2, "0"}, value_case{'U', 0x0000, 2, "1"},
        value_case{'B', 0x8000, 15, "1"},
        // A bit past the word reads as clear.
        value_case{'B', 0xFFFF, 16, "0"}, value_case{'U', 0xFFFF, 16, "1"},
        // C: the high byte only.
        value_case{'C', 0x1234, 0, "18"}, value_case{'C', 0x00FF, 0, "0"}, value_case{'C', 0xFF00, 0, "255"},
        // P: the state's name, bit 0 and bits 5 up ignored.
        value_case{'P', 0x0000, 0, "Reset"}, value_case{'P', 0x0009, 0, "Drive"},
        value_case{'P', 0x000A, 0, "Low 3"}, value_case{'P', 0x0004, 0, "Revers"},
        value_case{'P', 0xFFE2, 0, "Park"}, value_case{'P', 0x0016, 0, "UNDEF"},
        // R and everything else: the signed word.
        value_case{'R', 100, 0, "100"}, value_case{'R', 0x7FFF, 0, "32767"}, value_case{'R', 0x8000, 0, "-32768"},
        value_case{'R', 0xFFFF, 0, "-1"}, value_case{'a', 0xFFFE, 0, "-2"}, value_case{' ', 7, 0, "7"}),
    [](const auto& info) {
        // As these three inputs form the test's name, no two rows may share all of them.
        return test_names::char_name(info.param.disp_format) + "_" + test_names::word_name(info.param.data) + "_bit" +
               std::to_string(info.param.bitpos);
    });

// Letters are case-sensitive: 'A' is volts and 'P' a state, but 'a' and 'p' fall to integer like
// any unknown character, NUL included.
TEST(KindOfFormat, FollowsTheRendering) {
    EXPECT_EQ(kind_of_format('A'), value_kind::volts);
    EXPECT_EQ(kind_of_format('K'), value_kind::volts);
    for (char f : {'B', 'F', 'U'}) EXPECT_EQ(kind_of_format(f), value_kind::bit) << f;
    EXPECT_EQ(kind_of_format('P'), value_kind::state);
    for (char f : {'C', 'R', 'a', 'p', ' ', '\0'}) EXPECT_EQ(kind_of_format(f), value_kind::integer) << f;
}

// The address is four upper-case hex digits, zero-filled, and the bit number is plain decimal. A
// line end or DEL as location or format becomes '?', which keeps the marker on one printable line
// but loses the character, so such an identity does not read back.
TEST(IdentityText, WritesTheMarker) {
    EXPECT_EQ(identity_text({'H', 0x0100, 'A', 0}), "[H,0100,A,0]");
    EXPECT_EQ(identity_text({'T', 0xbeef, 'B', 15}), "[T,BEEF,B,15]");
    EXPECT_EQ(identity_text({'X', 3, 'F', 65535}), "[X,0003,F,65535]");
    EXPECT_EQ(identity_text({'\n', 1, '\x7f', 2}), "[?,0001,?,2]");
}

TEST(IdentityText, ReadsBackFromTheEndOfAHeader) {
    // The locations and formats include a comma, brackets and a blank, the very characters that
    // delimit a marker. Reading one back therefore has to go by position: {',', 0, ']', 65535} is
    // written as "[,,0000,],65535]".
    const item_identity ids[] = {
        {'H', 0x0100, 'A', 0}, {'T', 0xFFFF, 'P', 12}, {',', 0, ']', 65535}, {'[', 0x12, ',', 7}, {' ', 1, ' ', 1},
    };
    for (const item_identity& id : ids) {
        const std::string header = "Battery [x] (V) " + identity_text(id);
        item_identity back;
        std::size_t start = 0;
        ASSERT_TRUE(parse_identity(header, back, start)) << header;
        EXPECT_EQ(back, id) << header;
        // start is the offset at which the marker begins, here 16, so what precedes it is the
        // label with its trailing blank. The "[x]" in the label must not be taken for the marker's
        // start.
        EXPECT_EQ(header.substr(0, start), "Battery [x] (V) ");
    }
}

TEST(IdentityText, RejectsWhatIsNotOne) {
    // Reading is strict, unlike the scan of a screen file: exactly four hex digits, commas as
    // separators, both brackets, and a bit number that is present and fits 16 bits, which 99999
    // does not.
    for (const char* text : {"", "time", "]", "[H,0100,A,]", "[H,010,A,0]", "[H,01g0,A,0]", "[H;0100,A,0]",
                             "H,0100,A,0]", "[H,0100,A,0", "[H,0100,A,99999]"}) {
        item_identity id;
        std::size_t start = 0;
        EXPECT_FALSE(parse_identity(text, id, start)) << text;
    }
}

}  // namespace
}  // namespace dorvan
