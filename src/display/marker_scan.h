#pragma once
// Scanning one field marker "[%c,%4x,%c,%d" element by element, with the
// semantics of the C scanf conversions but without their undefined cases.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dorvan {

// The four values a marker gives. Elements a marker does not give keep the
// values of the previous marker, so one marker_values lives for a whole file.
struct marker_values {
    char loc = 0;
    uint16_t address = 0;
    char disp_format = 0;
    uint16_t bitpos = 0;
};

// Scans text, which starts at the marker's '[' and ends where the row ends,
// into values. Elements:
//   '['  then %c (any one character, a blank or line end too) -> loc
//   ','  then %4x (white space skipped; at most 4 characters of optional
//        sign, optional 0x/0X and hex digits; "0x" alone reads as 0)
//        -> address, a negative number in two's complement
//   ','  then %c -> disp_format
//   ','  then %d (white space skipped; optional sign; any number of digits,
//        kept modulo 2^16) -> bitpos
// The scan stops at the first element that does not fit or at the end of
// the text. Returns the number of values assigned (0 to 4).
int scan_marker(std::string_view text, marker_values& values);
// The same, also giving in `used` the number of characters the scan took
// (up to the first that did not fit), so a caller can tell a whole marker
// from one followed by other text.
int scan_marker(std::string_view text, marker_values& values, std::size_t& used);

}  // namespace dorvan
