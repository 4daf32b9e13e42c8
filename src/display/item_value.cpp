/*
 * Turns an item into plain value text through the display format table, and turns its marker
 * values into a bracketed identity text and back. identity_of picks the four values, identity_text
 * writes them, and parse_identity finds them again at the end of a longer text. The one thing kept
 * between calls is the list of state names.
 */
#include "display/item_value.h"

#include <cstdio>

#include "text/hex_digits.h"

namespace dorvan {
namespace {

char shown(char c) {
    // With a signed char, bytes from 0x80 are negative and fail the first test; with an unsigned
    // one they fail the second.
    return c >= 0x20 && c < 0x7F ? c : '?';
}

}  // namespace

std::string item_value(const data_item& item) {
    return display_format_of(item.disp_format).value(item);
}

const std::vector<std::string>& state_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (uint16_t s = 0; s < 16; ++s) {
            data_item item;
            item.disp_format = 'P';
            // The state number sits in bits 1 to 4, so state 3 is the word 6.
            item.data = static_cast<uint16_t>(s << 1);
            out.push_back(item_value(item));
        }
        return out;
    }();
    return names;
}

item_identity identity_of(const data_item& item) {
    return {item.loc, item.address, item.disp_format, item.bitpos};
}

std::string identity_text(const item_identity& id) {
    char text[32];
    std::snprintf(text, sizeof text, "[%c,%04X,%c,%u]", shown(id.loc), static_cast<unsigned>(id.address),
                  shown(id.disp_format), static_cast<unsigned>(id.bitpos));
    return text;
}

bool parse_identity(std::string_view text, item_identity& out, std::size_t& start) {
    // From the end: "]", the bit's digits, ",", format, ",", four hex digits,
    // ",", location, "[".
    if (text.empty() || text.back() != ']') return false;
    std::size_t pos = text.size() - 1;
    unsigned bit = 0, scale = 1;
    std::size_t digits = 0;
    // Five digits at most keep bit within 99999, so it cannot overflow; a sixth digit lands where
    // a ',' must stand and the text is refused.
    while (pos > 0 && text[pos - 1] >= '0' && text[pos - 1] <= '9' && digits < 5) {
        bit += static_cast<unsigned>(text[pos - 1] - '0') * scale;
        scale *= 10;
        --pos;
        ++digits;
    }
    if (digits == 0 || bit > 0xFFFF) return false;
    // pos is at the first digit; before it "[L,HHHH,F,".
    if (pos < 10) return false;
    // In "Temp [H,0100,A,0]" pos is 15, so the identity opens at 5.
    const std::size_t open = pos - 10;
    const std::string_view head = text.substr(open, 10);
    if (head[0] != '[' || head[2] != ',' || head[7] != ',' || head[9] != ',') return false;
    unsigned address = 0;
    for (std::size_t i = 3; i < 7; ++i) {
        // identity_text writes upper case; a lower-case digit is no identity.
        const char c = head[i];
        const int v = c >= 'a' && c <= 'f' ? -1 : hex_digit_value(c);
        if (v < 0) return false;
        address = address * 16 + static_cast<unsigned>(v);
    }
    out = {head[1], static_cast<uint16_t>(address), head[8], static_cast<uint16_t>(bit)};
    start = open;
    return true;
}

}  // namespace dorvan
