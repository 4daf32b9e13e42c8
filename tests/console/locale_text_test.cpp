/*
 * Checks the conversion between screen cells in code page 437 and text in the locale's encoding.
 * In a UTF-8 locale the tests convert in both directions and expect "?" for what has no cell; in
 * the C locale they expect the bytes unchanged. The UTF-8 tests are skipped where C.UTF-8 is not
 * installed.
 */
#include "console/locale_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "support/in_locale.h"

namespace dorvan {
namespace {

using testing::in_locale;

struct text_case {
    const char* name;
    std::string cells;  // as the screen holds it (code page 437)
    std::string text;   // in UTF-8
};

TEST(LocaleText, InAUtf8LocaleTypedBytesBecomeTheCharactersShown) {
    in_locale utf8("C.UTF-8");
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    const text_case cases[] = {
        {"ascii", "dash_d.scn", "dash_d.scn"},
        {"accent", "caf\x82.scn", "caf\xc3\xa9.scn"},
        {"umlauts", "\x8e\x99\x9a\x84\x94\x81", "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"},
        {"box_drawing_and_greek", "\xc9\xcd\xe0\xe3", "\xe2\x95\x94\xe2\x95\x90\xce\xb1\xcf\x80"},
        {"no_break_space", "\xff", "\xc2\xa0"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen_to_locale(c.cells), c.text);
        // The way back is checked on the same pair, so a name made from cells returns to those
        // cells.
        EXPECT_EQ(locale_to_screen(c.text), c.cells);
    }
}

TEST(LocaleText, EveryTypableByteComesBackTheSame) {
    in_locale utf8("C.UTF-8");
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F) continue;  // not typed: it rubs out
        const std::string cell(1, static_cast<char>(b));
        const std::string text = screen_to_locale(cell);
        // From 0x80 up the text must be longer than one byte; a byte passed through unconverted
        // would survive the round trip but fail here.
        EXPECT_EQ(text.size() > 1, b >= 0x80) << b;
        EXPECT_EQ(locale_to_screen(text), cell) << b;
    }
}

TEST(LocaleText, WhatTheScreenCannotShowIsAQuestionMark) {
    in_locale utf8("C.UTF-8");
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_EQ(locale_to_screen("\xe6\x97\xa5.scn"), "?.scn");     // a character without a byte
    // 0xFF cannot start a character, and 0xC3 needs a continuation byte that b is not. Each gives
    // one "?", and the b is kept. The literal is split so that b is not read as a hex digit.
    EXPECT_EQ(locale_to_screen("a\xff\xc3" "b"), "a??b");         // bytes that start no character
    EXPECT_EQ(locale_to_screen("\xf0\x9f\x98\x80x"), "?x");       // outside the basic plane
}

TEST(LocaleText, InOtherLocalesBytesPassUnchanged) {
    in_locale c("C");
    ASSERT_TRUE(c.ok());
    // 0x82 is é in code page 437 and 0xE9 is é in Latin-1; neither may be converted here.
    const std::string bytes = "caf\x82\xe9\xff.scn";
    EXPECT_EQ(screen_to_locale(bytes), bytes);
    EXPECT_EQ(locale_to_screen(bytes), bytes);
}

}  // namespace
}  // namespace dorvan
