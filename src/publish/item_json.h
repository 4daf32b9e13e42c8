#pragma once
// One item read, as JSON: the members that `dorvan read --json` writes per
// line and a published sweep holds per item, built here and nowhere else,
// in this order:
//   key       "H,0100,A,0": the item as `dorvan read` takes it, the same
//             whatever the screen's order
//   location  "H", "T" or "X"        address  "0100" (four hex digits)
//   format    "A"                    bit      0
//   raw       the word read, 0 to 65535, or null when the read failed
//   value     volts (A, K) as the number the screen shows (two decimals,
//             written without trailing zeros: 2.5), bits (B, F, U) as
//             0 or 1, the high byte (C) and signed words (R) as integers,
//             the state name (P) as a string; null when the read failed
//   label     the field's label without its unit (display/field_label.h),
//             or null for a command-line item
//   unit      the unit the label carries in parentheses ("V"), else null
//   result    "ok" or "failed"
//   limit     only when limits are in use: the verdict on the reading ("ok",
//             "low", "high", "warn-low", "warn-high", "unexpected",
//             "not-read"), or null for an item without a rule
// Texts from screen files are taken as code page 437, as the console shows
// them, and written as UTF-8, so the JSON is always valid.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "display/data_item.h"

namespace dorvan {

// Screen-file bytes as the console shows them: printable ASCII as it is,
// every other byte as its code page 437 glyph in UTF-8.
std::string shown_text(std::string_view bytes);

// "H,0100,A,0": the item's marker values as `dorvan read` takes an item.
std::string item_key(const data_item& item);

// `item` with its marker values; `raw` is used only when ok. `label` is
// item_labels' text, null for an item that is not from a screen file.
// The verdict an item's limits gave its reading.
struct item_limit {
    bool judged = false;       // limits are in use: the member is written
    std::string_view verdict;  // a verdict's name, which lives for the program; empty: no rule (null)
};

nlohmann::ordered_json item_json(const data_item& item, bool ok, uint16_t raw, const std::string* label,
                                 const item_limit& limit = {});

// The same members added to the object `j`, after those it has: for a line
// that begins with members of its own, without building them apart and
// copying them over.
void add_item_json(nlohmann::ordered_json& j, const data_item& item, bool ok, uint16_t raw, const std::string* label,
                   const item_limit& limit = {});

}  // namespace dorvan
