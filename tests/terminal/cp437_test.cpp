/*
 * Checks the mapping between code page 437 bytes and Unicode both ways: no glyph is a control
 * character, chosen bytes give known glyphs, and the upper half survives a round trip.
 */
#include "terminal/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dorvan {
namespace {

TEST(cp437, no_byte_is_drawn_as_a_control_character) {
    for (int b = 0; b < 256; ++b) {
        char32_t g = cp437_glyph(static_cast<unsigned char>(b));
        // The range stops short of 0xA0 because byte 0xFF maps to U+00A0, a printable space.
        EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << "byte " << b << " maps to control U+" << std::hex << uint32_t(g);
    }
}

TEST(cp437, glyphs_of_the_bytes_screen_files_use) {
    struct glyph_case {
        unsigned char byte;
        char32_t glyph;
    };
    const glyph_case cases[] = {
        {0x00, U' '},     {'A', U'A'},      {'~', U'~'},      {0x1B, U'\u2190'}, {0x07, U'\u2022'},
        {0x7F, U'\u2302'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'},
        {0xDB, U'\u2588'}, {0xF8, U'\u00B0'}, {0x82, U'\u00E9'}, {0xFF, U'\u00A0'},
    };
    for (const auto& c : cases) EXPECT_EQ(uint32_t(cp437_glyph(c.byte)), uint32_t(c.glyph)) << "byte " << int(c.byte);
}

TEST(cp437, typed_characters_come_back_as_their_bytes) {
    // Starts at 0x80 because cp437_byte answers -1 for ASCII, as for 'a' below.
    for (int b = 0x80; b < 256; ++b)
        EXPECT_EQ(cp437_byte(cp437_glyph(static_cast<unsigned char>(b))), b) << "byte " << b;
    EXPECT_EQ(cp437_byte(U'\u4E00'), -1);
    EXPECT_EQ(cp437_byte(U'a'), -1) << "ASCII is no upper-half byte";
}

}  // namespace
}  // namespace dorvan
