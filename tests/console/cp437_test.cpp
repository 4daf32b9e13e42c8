#include "console/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dorvan {
namespace {

TEST(Cp437, NoByteIsDrawnAsAControlCharacter) {
    for (int b = 0; b < 256; ++b) {
        char32_t g = cp437_glyph(static_cast<unsigned char>(b));
        // The excluded ranges are the controls below 0x20, and DEL with the controls from 0x80 to
        // 0x9F. The glyph is cast to an integer because a char32_t cannot be written to a narrow
        // stream in C++20.
        EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << "byte " << b << " maps to control U+" << std::hex << uint32_t(g);
    }
}

TEST(Cp437, GlyphsOfTheBytesScreenFilesUse) {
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

TEST(Cp437, TypedCharactersComeBackAsTheirBytes) {
    // The round trip holds only if no two upper-half bytes share a glyph. ASCII is left out, since
    // cp437_byte gives -1 for it.
    for (int b = 0x80; b < 256; ++b)
        EXPECT_EQ(cp437_byte(cp437_glyph(static_cast<unsigned char>(b))), b) << "byte " << b;
    EXPECT_EQ(cp437_byte(U'\u4E00'), -1);
    EXPECT_EQ(cp437_byte(U'a'), -1) << "ASCII is no upper-half byte";
}

TEST(Cp437, TextForTheNormalScreen) {
    struct text_case {
        std::string bytes;
        bool utf8;
        std::string text;
    };
    // NUL becomes a space and trailing spaces are dropped. Without UTF-8 a byte with no ASCII form
    // becomes a dot, but 0xFF counts as a blank: "a\0b\xff" gives "a b", while in UTF-8 it stays
    // as a no-break space. Texts that contain a NUL need their length spelled out.
    const text_case cases[] = {
        {"box:\xc9\xcd\xbb:end", true, "box:\u2554\u2550\u2557:end"},
        {std::string("ctl:\x01\x07\x7f\xff", 8), true, "ctl:\u263A\u2022\u2302\u00A0"},
        {std::string("nul\0x", 5), true, "nul x"},
        {"esc:\x1b[2J", true, "esc:\u2190[2J"},
        {"trailing   ", true, "trailing"},
        {"box:\xc9\xcd\xbb:end", false, "box:...:end"},
        {std::string("a\0b\xff", 4), false, "a b"},
        {"\x1b[2J", false, ".[2J"},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_text(c.bytes, c.utf8), c.text) << c.bytes;
}

TEST(Cp437, LineDrawingStandInsWithoutUtf8) {
    struct drawing_case {
        unsigned char byte;
        char letter;  // of the VT100 line-drawing set
    };
    // Single and double lines share letters, as 0xB3 and 0xBA both give x. A 0 means there is no
    // line-drawing letter, as for 'A' or 0x82.
    const drawing_case cases[] = {
        {0xB3, 'x'}, {0xBA, 'x'}, {0xC4, 'q'}, {0xCD, 'q'}, {0xC9, 'l'}, {0xBB, 'k'}, {0xC8, 'm'},
        {0xBC, 'j'}, {0xCC, 't'}, {0xB9, 'u'}, {0xCB, 'w'}, {0xCA, 'v'}, {0xCE, 'n'}, {0xB1, 'a'},
        {0xDB, '0'}, {0xF8, 'f'}, {0xF1, 'g'}, {0x18, '-'}, {0x19, '.'}, {0x1A, '+'}, {0x1B, ','},
        {'A', 0},    {0x82, 0},   {0x00, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_line_drawing(c.byte), c.letter) << "byte " << int(c.byte);
    for (int b = 0; b < 256; ++b) {
        const char a = cp437_ascii(static_cast<unsigned char>(b));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << b << " stands in as a control character";
    }
}

}  // namespace
}  // namespace dorvan
