#pragma once
// The display formats: the one table of the letters a screen file may give a
// field. Each letter's entry says what kind of value the field shows, how the
// value renders on the screen (into disp_str), what value it stands for in a
// record (the value log, dorvan read, a published sweep), how wide its
// rendering can be and whether it shows one bit of the word. Everything that
// knows a letter reads it here: the rendering, the values, the checker, the
// items of dorvan read, the log and the plots.
//
//  letter  rendering                              value
//  A       "[%6.2f]" of data / 255.0 * 15.25      the volts as shown: "5.98"
//  B       bit set "[ON ", clear "[OFF"           1 when the bit is set, else 0
//  C       "[ %03u]" of the high byte             the high byte, 0 to 255
//  F       bit set "[ X ] ", clear "[   ] "       1 when the bit is set, else 0
//  K       "[%5.2f]" of data / 1023.0 * 5.0       the volts as shown: "320.31"
//  P       named state of (data >> 1) & 0x0F      the name as shown: "Low 3"
//  R       "[%06d]" of (int16_t)data              the signed word: "-2"
//  U       bit set "[OFF", clear "[ON "           1 when the bit is clear (ON)
//
// Any other letter, lower case included, is shown as R. Scaled values are
// rounded to single precision before printing. A bitpos of 16 or more tests
// no bit: the bit reads as clear. widest counts the columns the field shows
// from its '[', the field blank's "]" included where a shorter rendering
// leaves it visible (A's "[%6.2f]" is 9 from 1000.00 on, B's "[ON " 6).
#include <string>
#include <string_view>

#include "display/data_item.h"

namespace dorvan {

enum class value_kind {
    volts,    // a decimal number
    bit,      // 0 or 1
    integer,  // a whole number
    state,    // a name
};

struct display_format {
    char letter = 'R';
    value_kind kind = value_kind::integer;
    long widest = 8;        // columns of the widest rendering on the screen
    bool uses_bit = false;  // the field shows the bit at bitpos
    void (*render)(data_item& item) = nullptr;                 // writes disp_str
    std::string (*value)(const data_item& item) = nullptr;     // the value as data
};

// The letter every unknown letter is shown as.
constexpr char default_format_letter = 'R';

// The table's letters in alphabetical order ("ABCFKPRU"), and as a message
// names them ("A, B, C, F, K, P, R or U").
std::string_view display_format_letters();
std::string display_format_list(std::string_view last_joiner = " or ");

bool is_display_format(char letter);

// The table's entry for letter; that of default_format_letter for a letter
// not in the table.
const display_format& display_format_of(char letter);

value_kind kind_of_format(char letter);

}  // namespace dorvan
