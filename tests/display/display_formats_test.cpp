#include "display/display_formats.h"

#include <gtest/gtest.h>

#include <cstring>

#include "display/format_data.h"

namespace dorvan {
namespace {

// The widest rendering of each format over every word and bit, as the
// checker relies on it for overlapping fields. A bit format's field also
// holds the blank's closing " ]" after the four columns of "[ON ".
TEST(DisplayFormats, WidestIsTheWidestRenderingOfAnyWord) {
    for (char letter : display_format_letters()) {
        const display_format& f = display_format_of(letter);
        long widest = 0;
        for (unsigned word = 0; word <= 0xFFFF; ++word) {
            for (uint16_t bit = 0; bit <= (f.uses_bit ? 16 : 0); ++bit) {
                data_item item{};
                item.disp_format = letter;
                item.data = static_cast<uint16_t>(word);
                item.bitpos = bit;
                format_data(item);
                widest = std::max(widest, static_cast<long>(std::strlen(item.disp_str)));
            }
        }
        if (letter == 'B' || letter == 'U') widest += 2;
        EXPECT_EQ(f.widest, widest) << letter;
    }
}

TEST(DisplayFormats, AnUnknownLetterIsShownAsR) {
    EXPECT_FALSE(is_display_format('Z'));
    EXPECT_EQ(display_format_of('Z').letter, 'R');
    EXPECT_EQ(kind_of_format('Z'), value_kind::integer);
    EXPECT_EQ(display_format_letters(), "ABCFKPRU");
}

}  // namespace
}  // namespace dorvan
