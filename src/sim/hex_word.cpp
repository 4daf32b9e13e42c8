#include "sim/hex_word.h"

namespace dorvan::sim {

bool parse_hex_word(std::string_view digits, uint16_t& out) {
    if (digits.empty() || digits.size() > 4) return false;
    unsigned v = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        v = v * 16 + d;
    }
    out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace dorvan::sim
