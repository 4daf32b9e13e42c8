#pragma once
// Hexadecimal words as the simulator reads them everywhere: in commands
// ("a0104") and in settings ("hc11 104=ff").
#include <cstdint>
#include <string_view>

namespace dorvan {

// 1 to 4 hexadecimal digits of either case and nothing else (no blanks,
// no sign, no 0x). False, `out` untouched, for anything else.
bool parse_hex_word(std::string_view digits, uint16_t& out);

}  // namespace dorvan
