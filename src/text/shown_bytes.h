#pragma once
// Outside input quoted in a message, made safe to print: a file's cell, a
// screen line, a setting or a URL may hold escape sequences that would clear
// the operator's screen or set the window title, or a NUL that would cut the
// message. Printable text, UTF-8 included, is kept as it stands; every other
// byte is written as \xNN.
#include <cstddef>
#include <string>
#include <string_view>

namespace dorvan {

namespace shown_bytes_detail {

// The length of the valid, printable UTF-8 sequence that starts text[i], or 0
// when it is a control (C0, DEL, C1 encoded or raw), or not valid UTF-8.
inline std::size_t printable_length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    std::size_t length = 0;
    unsigned code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; code = lead & 0x1Fu; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; code = lead & 0x0Fu; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; code = lead & 0x07u; }
    else return 0;
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates, beyond U+10FFFF and the C1 controls.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) return 0;
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    if (code >= 0x80 && code <= 0x9F) return 0;
    return length;
}

}  // namespace shown_bytes_detail

// `text` with every control byte and every byte outside valid UTF-8 written
// as \xNN (lower-case hex), so that printing it moves nothing on a terminal.
inline std::string shown_bytes(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = shown_bytes_detail::printable_length(text, i);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        auto byte = static_cast<unsigned char>(text[i]);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
        ++i;
    }
    return out;
}

}  // namespace dorvan
