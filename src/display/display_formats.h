#pragma once
// The display formats: the letter a screen file gives a field, what kind of
// value the field shows, how wide its rendering can be, and whether it shows
// one bit of the word. One table for the value log, the plots
// and the screen-file checker. Any other letter is shown as R.
//
// (How each renders is format_data.h's; widest counts from the '[' of the
// rendering, e.g. A's "[%6.2f]" is 9 columns from 1000.00 on, K's 8 from
// 100.00 on.)
#include <string_view>

namespace dorvan {

enum class value_kind {
    volts,    // A, K: a decimal number
    bit,      // B, F, U: 0 or 1
    integer,  // C, R and the default
    state,    // P: a name
};

struct display_format {
    char letter = 'R';
    value_kind kind = value_kind::integer;
    long widest = 8;        // columns of the widest rendering
    bool uses_bit = false;  // the field shows the bit at bitpos
};

// The letters a screen file may give, in alphabetical order: "ABCFKPRU".
std::string_view display_format_letters();

bool is_display_format(char letter);

// The table's entry for letter; R's for a letter not in the table.
const display_format& display_format_of(char letter);

value_kind kind_of_format(char letter);

}  // namespace dorvan
