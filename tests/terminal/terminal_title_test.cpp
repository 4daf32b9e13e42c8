// Which terminals get a title, and the title made safe to send.
#include "terminal/terminal_title.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvan {
namespace {

TEST(TerminalTitle, ADescriptionWhoseStatusLineIsTheTitleGivesItsOwnCodes) {
    // tmux's and rxvt-unicode's descriptions: hs, tsl=\E]0; (or 2;), fsl=^G.
    const auto tmux = title_codes_for("tmux-256color", true, "\x1b]0;", "\x07");
    ASSERT_TRUE(tmux);
    EXPECT_EQ(tmux->open, "\x1b]0;");
    EXPECT_EQ(tmux->close, "\x07");
    const auto any = title_codes_for("some-terminal", true, "\x1b]2;", "\x1b\\");
    ASSERT_TRUE(any);
    EXPECT_EQ(any->close, "\x1b\\");
}

TEST(TerminalTitle, XtermLikeFamiliesTakeOsc2WhateverTheirDescriptionSays) {
    for (const char* term : {"xterm", "xterm-256color", "xterm-kitty", "screen", "screen-256color", "tmux",
                             "rxvt-unicode-256color", "putty", "alacritty", "foot", "st", "st-256color", "vte-256color",
                             "gnome-256color", "konsole", "wezterm", "mlterm"}) {
        const auto codes = title_codes_for(term, false, "", "");
        ASSERT_TRUE(codes) << term;
        EXPECT_EQ(codes->open, "\x1b]2;") << term;
        EXPECT_EQ(codes->close, "\x07") << term;
    }
}

TEST(TerminalTitle, OtherTerminalsGetNone) {
    for (const char* term : {"linux", "vt100", "vt220", "dumb", "ansi", "sun", "stterm-but-not", ""})
        EXPECT_FALSE(title_codes_for(term, false, "", "")) << term;
    // A real status line (not an OSC string) is no window title.
    EXPECT_FALSE(title_codes_for("wy50", true, "\x1b" "F", "\r"));
    EXPECT_FALSE(title_codes_for("vt100", true, "\x1b]0;", "")) << "no end of the string";
}

TEST(TerminalTitle, NoByteOfANameCanEndTheStringOrSendACommand) {
    EXPECT_EQ(title_text("DORVAN - /dev/ttyUSB0", true), "DORVAN - /dev/ttyUSB0");
    EXPECT_EQ(title_text("a\x07" "b\x1b\\c\x9c" "d\x7f" "e\n", false), "a?b?\\c?d?e?");
    // UTF-8: characters kept, C1 controls in UTF-8 and stray bytes replaced.
    EXPECT_EQ(title_text("m\xc3\xa9ter \xc2\x9c st \xff\x80 \xe2\x82", true), "m\xc3\xa9ter ?? st ?? ??");
    // 8-bit: bytes of a character set above 0xA0 kept, C1 replaced.
    EXPECT_EQ(title_text("\xe9\x9b", false), "\xe9?");
}

TEST(TerminalTitle, ALongTitleIsCutOnACharacter) {
    std::string name(max_title_bytes - 1, 'a');
    name += "\xc3\xa9\xc3\xa9";
    const std::string t = title_text(name, true);
    EXPECT_EQ(t, std::string(max_title_bytes - 1, 'a')) << "the character that does not fit whole is left out";
    EXPECT_EQ(title_sequence({"\x1b]2;", "\x07"}, "x\x07y", true), "\x1b]2;x?y\x07");
}

}  // namespace
}  // namespace dorvan
