#pragma once
// The items a script reads: written on the command line as a field marker
// without its brackets ("H,0100,A,0"), or taken from a screen file.
//
// Command-line items are scanned with the screen files' marker scanner, as
// if they were the markers of one file in their order: a format or bit left
// out is that of the item before (R and 0 for the first). Unlike a screen
// file, which takes every marker as it comes, an item must be whole and
// sound: location H, T or X; an address; a format of the table of display
// formats; a bit 0 to 15; a fault-word index 0 to 3 for X; nothing after the bit. One
// pair of enclosing brackets, as pasted from a screen file, is allowed.
//
// Screen-file items are those of parse_screen, as the console polls them,
// each with its label (display/field_label.h).
#include <string>
#include <string_view>
#include <vector>

#include "display/data_item.h"
#include "display/marker_scan.h"
#include "display/screen_file.h"

namespace dorvan {

struct read_item {
    data_item item;          // loc, address, disp_format and bitpos; data unused
    bool from_screen = false;
    std::string label;       // from_screen only; item_labels' UTF-8 text
};

// The values carried into the first command-line item.
constexpr marker_values first_item_defaults{0, 0, 'R', 0};

// One command-line item. False with a one-line reason in `error` when it is
// not one; `carried` holds the values of the item before and is updated.
bool parse_read_item(std::string_view text, marker_values& carried, read_item& out, std::string& error);

// The items of a parsed screen file, in file order, with their labels.
std::vector<read_item> screen_items(const screen_definition& def);

}  // namespace dorvan
