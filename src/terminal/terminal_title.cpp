/*
 * Chooses the strings that open and close a window title and builds the text between them. The
 * text is copied piece by piece, a piece being one whole character or a '?' in place of one byte,
 * so no control byte from the title reaches the terminal. The codes themselves are sent as they
 * stand.
 */
#include "terminal/terminal_title.h"

namespace dorvan {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// TERM names of emulators that take OSC 2 whatever their description says.
bool xterm_like(std::string_view term) {
    for (std::string_view family : {"xterm", "rxvt", "screen", "tmux", "putty", "konsole", "gnome", "vte",
                                    "alacritty", "foot", "kitty", "wezterm", "mlterm", "st-"})
        if (starts_with(term, family)) return true;
    // Compared whole, since "st" as a prefix would also match unrelated names that begin with
    // these letters.
    return term == "st";
}

// The length of the UTF-8 character starting at s[i] (a code point of
// U+00A0 and above: C1 controls count as none), or 0 when there is none.
std::size_t utf8_char_at(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    std::size_t n = 0;
    char32_t cp = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) n = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, cp = lead & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    // The bytes E0 80 AF decode to 0x2F, below the least 0x800 for three bytes, and are refused;
    // C2 9B decodes to 0x9B, a C1 control, and is refused by the last test.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < 0xA0) return 0;
    return n;
}

}  // namespace

std::optional<title_codes> title_codes_for(std::string_view term, bool has_status_line, std::string_view to_status,
                                           std::string_view from_status) {
    // The description's own strings win over the name, but only when they open an OSC string and
    // can close it.
    if (has_status_line && starts_with(to_status, "\x1b]") && !from_status.empty())
        return title_codes{std::string(to_status), std::string(from_status)};
    if (xterm_like(term)) return title_codes{"\x1b]2;", "\x07"};
    return std::nullopt;
}

std::string title_text(std::string_view title, bool utf8) {
    std::string out;
    for (std::size_t i = 0; i < title.size();) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        std::size_t n = 1;
        std::string_view piece = "?";
        if (c >= 0x20 && c < 0x7F) {
            piece = title.substr(i, 1);
        } else if (c >= 0x80 && utf8) {
            if (const std::size_t len = utf8_char_at(title, i); len > 0) {
                n = len;
                piece = title.substr(i, len);
            }
        } else if (c >= 0xA0) {
            piece = title.substr(i, 1);  // a character of an 8-bit code
        }
        // At 199 bytes a two-byte character ends the text there, rather than being split.
        if (out.size() + piece.size() > max_title_bytes) break;
        out += piece;
        i += n;
    }
    return out;
}

std::string title_sequence(const title_codes& codes, std::string_view title, bool utf8) {
    return codes.open + title_text(title, utf8) + codes.close;
}

}  // namespace dorvan
