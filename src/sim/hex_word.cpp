/*
 * Turns a short run of hexadecimal digits into a word, refusing the whole at the first wrong
 * character.
 */
#include "sim/hex_word.h"

#include "text/hex_digits.h"

namespace dorvan {

bool parse_hex_word(std::string_view digits, uint16_t& out) {
    if (digits.empty() || digits.size() > 4) return false;
    unsigned v = 0;
    for (char c : digits) {
        const int d = hex_digit_value(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    // Four digits give at most FFFF, so the cast loses nothing.
    out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace dorvan
