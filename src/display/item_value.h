#pragma once
// An item's value as data, not as the padded screen text: what a value-log
// cell or a JSON value holds, and the identity of the item it came from.
//
// The value of each display format is the table's (display/display_formats.h):
// volts with two decimals rounded as the screen shows them ("5.98"), a bit as
// 1 or 0 (U's 1 when the bit is clear, as it then shows ON), the high byte
// of C, P's state name as shown ("Low 3") and the signed word of R and of
// any other letter ("-2").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/data_item.h"
#include "display/display_formats.h"

namespace dorvan {

std::string item_value(const data_item& item);

// The names of the states of the P format as item_value gives them, by
// state number 0 to 15 (made once).
const std::vector<std::string>& state_names();

// What an item reads: the four values of its marker.
struct item_identity {
    char loc = 0;
    uint16_t address = 0;
    char disp_format = 0;
    uint16_t bitpos = 0;

    friend bool operator==(const item_identity&, const item_identity&) = default;
};

item_identity identity_of(const data_item& item);

// "[H,0100,A,0]": the marker as a screen file writes it, the address in four
// upper-case hex digits and the bit in decimal. A location or format byte
// that is not printable ASCII is written as '?'.
std::string identity_text(const item_identity& id);

// Reads an identity_text at the end of text; true when text ends with one.
bool parse_identity(std::string_view text, item_identity& out, std::size_t& start);

}  // namespace dorvan
