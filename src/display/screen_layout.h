#pragma once
// Where things stand on the operator's 80x25 screen, for the console that
// draws them and for the checker that warns about screen files:
//  - the command menu on row 24, from column 1;
//  - the blank printed over a value field at its marker's position: '[',
//    four blanks, ']', seven blanks (13 columns);
//  - the blank of the error-message slot: 65 blanks from the slot's place
//    (the `####` of the screen file) and a newline;
//  - the diagnostic area: three rows of the same blank, from column 1,
//    from the row the screen file gives it.
// Rows and columns count from 1, as the console's cursor does.
#include "display/command_keys.h"

namespace dorvan {

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;

inline constexpr int menu_row = 24;
// The command menu itself and its width: command_keys.h.

inline constexpr char field_blank[] = "[    ]       ";
inline constexpr int field_blank_width = sizeof field_blank - 1;

inline constexpr char blank_line[] =
    "                                                                 \n";
inline constexpr int slot_width = sizeof blank_line - 2;

inline constexpr int diag_rows = 3;
inline constexpr int diag_col = 1;
inline constexpr int diag_width = slot_width;

static_assert(menu_width == 58 && field_blank_width == 13 && slot_width == 65);

}  // namespace dorvan
