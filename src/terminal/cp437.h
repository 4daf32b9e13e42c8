#pragma once
// Code page 437, the character set of the operator's original text screen:
// every byte of a screen file or a device reply has a glyph in it, control
// bytes included, so nothing sent to the terminal can act as a control code.
namespace dorvan {

// The Unicode code point of the glyph of byte b. Byte 0 is a blank.
char32_t cp437_glyph(unsigned char b);

// The byte 0x80..0xFF whose glyph is cp, or -1 when there is none (typed
// non-ASCII characters are taken in as these bytes).
int cp437_byte(char32_t cp);

}  // namespace dorvan
