#include "console/locale_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <climits>
#include <cstring>
#include <cwchar>

namespace dorvan {

namespace {

bool locale_is_utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// The characters of bytes 0x80 to 0xFF of code page 437, from the C
// library's own table of it; 0 where it gave none (the byte then passes
// unchanged).
const std::array<char32_t, 128>& upper_half() {
    static const std::array<char32_t, 128> table = [] {
        std::array<char32_t, 128> t{};
        iconv_t cd = iconv_open("UTF-32LE", "IBM437");
        if (cd == reinterpret_cast<iconv_t>(-1)) return t;
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in = static_cast<char>(b);
            unsigned char out[4] = {};
            char* ip = &in;
            char* op = reinterpret_cast<char*>(out);
            std::size_t in_left = 1, out_left = sizeof out;
            if (iconv(cd, &ip, &in_left, &op, &out_left) != static_cast<std::size_t>(-1) && out_left == 0)
                t[b - 0x80] = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
        }
        iconv_close(cd);
        return t;
    }();
    return table;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The length in bytes of the character at the start of text, 0 when no valid
// character starts there.
std::size_t char_length(std::string_view text) {
    std::mbstate_t state{};
    const std::size_t n = std::mbrlen(text.data(), text.size(), &state);
    if (n == 0) return 1;  // a NUL byte
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return 0;
    return n;
}

}  // namespace

std::string screen_to_locale(std::string_view cells) {
    if (!locale_is_utf8()) return std::string(cells);
    std::string out;
    for (unsigned char b : cells) {
        const char32_t cp = b < 0x80 ? b : upper_half()[b - 0x80];
        if (cp == 0 && b != 0) out += static_cast<char>(b);
        else append_utf8(out, cp);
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
        char byte = '?';
        for (int b = 0x80; b <= 0xFF; ++b)
            if (upper_half()[b - 0x80] == cp) byte = static_cast<char>(b);
        out += byte;
    }
    return out;
}

std::string code_point_to_locale(char32_t cp) {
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
