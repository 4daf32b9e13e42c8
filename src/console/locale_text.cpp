/*
 * Converts between code page 437 cells and the locale's encoding, asking nl_langinfo for the
 * codeset on each call, so setlocale must have run before. Outside UTF-8 the two string functions
 * copy their input and code_point_to_locale relies on wcrtomb. Each character starts from a fresh
 * conversion state, so nothing carries over between calls.
 */
#include "console/locale_text.h"

#include <langinfo.h>

#include <climits>
#include <cstring>
#include <cwchar>

#include "console/cp437.h"

namespace dorvan {

namespace {

bool locale_is_utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// The length in bytes of the character at the start of text, 0 when no valid
// character starts there.
std::size_t char_length(std::string_view text) {
    std::mbstate_t state{};
    const std::size_t n = std::mbrlen(text.data(), text.size(), &state);
    // mbrlen gives 0 here, which this function keeps for invalid bytes; 1 also lets the caller
    // move past it.
    if (n == 0) return 1;  // a NUL byte
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return 0;
    return n;
}

}  // namespace

std::string screen_to_locale(std::string_view cells) {
    if (!locale_is_utf8()) return std::string(cells);
    std::string out;
    for (unsigned char b : cells) {
        // Bytes below 0x80 stay as they are, since cp437_glyph would turn control bytes into
        // pictures; 0x82 becomes U+00E9, the two bytes C3 A9.
        append_utf8(out, b < 0x80 ? static_cast<char32_t>(b) : cp437_glyph(b));
    }
    return out;
}

std::string locale_to_screen(std::string_view text) {
    if (!locale_is_utf8()) return std::string(text);
    std::string out;
    while (!text.empty()) {
        const std::size_t n = char_length(text);
        if (n == 0) {
            out += '?';
            text.remove_prefix(1);
            continue;
        }
        std::mbstate_t state{};
        wchar_t wc = 0;
        std::mbrtowc(&wc, text.data(), n, &state);
        text.remove_prefix(n);
        const char32_t cp = static_cast<char32_t>(wc);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        const int byte = cp437_byte(cp);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

std::string code_point_to_locale(char32_t cp) {
    // Surrogates and values past U+10FFFF are not characters.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    std::string out;
    if (locale_is_utf8()) {
        append_utf8(out, cp);
        return out;
    }
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(cp), &state);
    if (n == static_cast<std::size_t>(-1)) return {};
    return std::string(buf, n);
}

}  // namespace dorvan
