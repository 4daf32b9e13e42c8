#include "display/display_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/format_data.h"
#include "display/item_value.h"
#include "display/screen_layout.h"

namespace dorvan {
namespace {

data_item item_of(char letter, unsigned word, uint16_t bit) {
    data_item item{};
    item.disp_format = letter;
    item.data = static_cast<uint16_t>(word);
    item.bitpos = bit;
    return item;
}

std::string rendering(const data_item& item) {
    data_item copy = item;
    format_data(copy);
    return copy.disp_str;
}

// The field blank's "[    ]": what stays on the screen beside a shorter rendering.
const long blank_brackets = static_cast<long>(std::string_view(field_blank).find(']')) + 1;

// The widest rendering of each format over every word and bit, as the
// checker relies on it for overlapping fields; a rendering shorter than the
// blank's "[    ]" leaves its "]" showing.
TEST(DisplayFormats, WidestIsTheWidestRenderingOfAnyWord) {
    for (char letter : display_format_letters()) {
        const display_format& f = display_format_of(letter);
        long widest = 0;
        for (unsigned word = 0; word <= 0xFFFF; ++word)
            for (uint16_t bit = 0; bit <= (f.uses_bit ? 16 : 0); ++bit)
                widest = std::max(widest, static_cast<long>(rendering(item_of(letter, word, bit)).size()));
        EXPECT_EQ(f.widest, std::max(widest, blank_brackets)) << letter;
    }
}

// Each entry's value is of its kind, and says what its rendering shows: a
// number or a name as shown, a bit as 0 or 1 that follows the rendering.
TEST(DisplayFormats, EachValueIsOfItsKindAndFollowsTheRendering) {
    for (char letter : display_format_letters()) {
        const display_format& f = display_format_of(letter);
        for (unsigned word : {0x0000u, 0x0001u, 0x0008u, 0x00FFu, 0x1234u, 0x7FFFu, 0x8000u, 0xFFFEu, 0xFFFFu}) {
            for (uint16_t bit : {0, 3, 15}) {
                const data_item item = item_of(letter, word, bit);
                const std::string value = item_value(item);
                const std::string shown = rendering(item);
                SCOPED_TRACE(std::string(1, letter) + " word " + std::to_string(word) + " bit " +
                             std::to_string(bit) + ": " + shown + " -> " + value);
                ASSERT_FALSE(value.empty());
                char* end = nullptr;
                switch (f.kind) {
                case value_kind::volts:
                    std::strtod(value.c_str(), &end);
                    EXPECT_EQ(*end, '\0');
                    EXPECT_EQ(value.substr(value.size() - 3, 1), ".");
                    EXPECT_NE(shown.find(value), std::string::npos);
                    break;
                case value_kind::state:
                    EXPECT_NE(shown.find(value), std::string::npos);
                    break;
                case value_kind::integer:
                    std::strtol(value.c_str(), &end, 10);
                    EXPECT_EQ(*end, '\0');
                    break;
                case value_kind::bit: {
                    ASSERT_TRUE(value == "0" || value == "1");
                    // The other value of the bit renders otherwise.
                    const data_item other = item_of(letter, word ^ (1u << bit), bit);
                    EXPECT_NE(item_value(other), value);
                    EXPECT_NE(rendering(other), shown);
                    break;
                }
                }
            }
        }
    }
}

TEST(DisplayFormats, AnUnknownLetterIsShownAsR) {
    const display_format& r = display_format_of('R');
    for (char letter : {'Z', 'a', 'r', ' ', '\0', '\x7f'}) {
        EXPECT_FALSE(is_display_format(letter));
        EXPECT_EQ(display_format_of(letter).letter, 'R');
        EXPECT_EQ(kind_of_format(letter), r.kind);
        for (unsigned word : {0u, 100u, 0x7FFFu, 0x8000u, 0xFFFEu}) {
            EXPECT_EQ(rendering(item_of(letter, word, 0)), rendering(item_of('R', word, 0))) << letter;
            EXPECT_EQ(item_value(item_of(letter, word, 0)), item_value(item_of('R', word, 0))) << letter;
        }
    }
}

TEST(DisplayFormats, TheLettersAsTheMessagesNameThem) {
    EXPECT_EQ(display_format_letters(), "ABCFKPRU");
    for (char letter : display_format_letters()) EXPECT_TRUE(is_display_format(letter)) << letter;
    EXPECT_EQ(display_format_list(), "A, B, C, F, K, P, R or U");
    EXPECT_EQ(display_format_list(", "), "A, B, C, F, K, P, R, U");
}

}  // namespace
}  // namespace dorvan
