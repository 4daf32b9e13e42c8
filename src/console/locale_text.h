#pragma once
// Between the console's cells and the operator's own text.
//
// The screen holds one byte per cell, drawn in code page 437; in a UTF-8
// locale the terminal takes each typed non-ASCII character in as its byte of
// that code page. A file name typed at the console is kept as the operator
// typed it, in the locale's encoding, so that it names the file it shows;
// for printing on the screen such a name goes back to code page 437, with
// "?" for a character the screen cannot show. In any other locale the typed
// bytes are the locale's own and pass unchanged both ways.
#include <string>
#include <string_view>

namespace dorvan {

// Typed text as the screen holds it -> the same text in the locale's encoding.
std::string screen_to_locale(std::string_view cells);
// Text in the locale's encoding -> one screen byte per character (a byte
// that starts no valid character becomes "?" too).
std::string locale_to_screen(std::string_view text);
// The character of Unicode code point cp in the locale's encoding; empty when
// the locale cannot encode it.
std::string code_point_to_locale(char32_t cp);

}  // namespace dorvan
