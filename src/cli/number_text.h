#pragma once
// Numbers given as option values (on the command line or in the settings
// file), read whole and checked against the range the option takes:
//   - integers in decimal: "0", "600000", "-3" for a signed type;
//   - decimals as "0.5", "2.", ".5", "1e-3" ("-0" is 0);
//   - refused: an empty text, blanks, a '+', anything after the number,
//     hexadecimal, "inf" and "nan", a value the type cannot hold, one
//     outside [low, high].
// `out` is written only when the number is taken.
#include <cstdint>
#include <string_view>

namespace dorvan {

bool parse_number(std::string_view text, int low, int high, int& out);
bool parse_number(std::string_view text, uint64_t low, uint64_t high, uint64_t& out);
bool parse_number(std::string_view text, double low, double high, double& out);

}  // namespace dorvan
