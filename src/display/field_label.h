#pragma once
// The label of each field, the one rule every output takes it by: the value
// log's column titles, `dorvan read`'s lines and JSON, the checker's list and
// the messages published to a broker.
//
// A field's label is the text left of its marker on its row, from the end
// of the marker before it on that row or from the row's start. A marker
// ends at its first ']'; one without (an unclosed marker) ends where its
// scan ended, so its own values never become the next field's label. Runs
// of blanks and control bytes become one blank and the label is trimmed;
// other bytes are taken as code page 437, as the console shows them, and
// written as UTF-8. A label may carry its unit in parentheses at its end:
// "Battery (V)" is the name "Battery" with the unit "V".
#include <string>
#include <string_view>
#include <vector>

#include "display/screen_file.h"

namespace dorvan {

// One label per item of def, in table order; empty for a field without
// label text.
std::vector<std::string> item_labels(const screen_definition& def);

// The names of the value log's columns: item_labels, a field without label
// text named "field N" (N counted from 1), and where two names are alike
// the later ones get " (2)", " (3)", ... so every name is unique.
std::vector<std::string> field_labels(const screen_definition& def);

struct label_parts {
    std::string name;  // the label without its unit
    std::string unit;  // empty: the label carries none
};

// A unit is a last group in parentheses holding a letter: "(V)", "(deg C)",
// "(%RH)"; "Status (2)" has none.
label_parts split_unit(std::string_view label);

}  // namespace dorvan
