#pragma once
// Code page 437, the character set of the PC text screen that screen files
// and the PCU's replies are written for: every byte of a screen file or a
// device reply has a glyph in it, control bytes included, so nothing sent to
// the terminal can act as a control code.
#include <string>
#include <string_view>

namespace dorvan {

// The Unicode code point of the glyph of byte b. Byte 0 is a blank.
char32_t cp437_glyph(unsigned char b);

// The byte 0x80..0xFF whose glyph is cp, or -1 when there is none (typed
// non-ASCII characters are taken in as these bytes).
int cp437_byte(char32_t cp);

// For terminals without UTF-8: the letter of the VT100 line-drawing set
// that stands in for byte b ('q' for a horizontal line, 'l' for an upper
// left corner and so on, as curses' ACS names index them), or 0 when the
// byte has none.
char cp437_line_drawing(unsigned char b);

// For terminals without UTF-8 and without line drawing (plain text): the
// byte itself when printable ASCII, a blank for 0x00 and 0xFF, '.' for the
// rest.
char cp437_ascii(unsigned char b);

// Appends code point cp in UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Bytes as text for the terminal: each byte's glyph in UTF-8, or its
// cp437_ascii() stand-in; blanks at the end are dropped.
std::string cp437_text(std::string_view bytes, bool utf8);

}  // namespace dorvan
