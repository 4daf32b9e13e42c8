#pragma once
// Checking a screen definition file before it is taken to the car. The file
// is read by parse_screen, the reader the console uses, so the check sees
// exactly the fields, rows and regions the console will.
//
// Warnings, each at a line and column of the file (bytes from 1):
//  - a location other than H, T, X; a format letter not in the table of
//    display formats; a bit above 15 on a format that shows one bit; a fault
//    word (X) above 3; a marker that leaves values to the previous marker
//    where they matter; markers beyond the table;
//  - a field that overlaps another field (by the widest text its format
//    renders), the error-message slot (by that text: the slot is blanked on
//    every pass), the diagnostic area or the command menu (by its 13-column
//    field blank, printed at every field); a field blank that runs past
//    column 80 or erases label text;
//  - a slot blank (65 columns) that wraps onto the next row, meets the menu
//    or the diagnostic area or runs past the end of row 25 (where the
//    console cuts it); no "####";
//  - a diagnostic area (3 rows from diag_row, 65 columns) that reaches the
//    menu row or runs past row 25 (cut there: its rows below the screen are
//    drawn on row 25); a file whose printing scrolls it (a screen file is
//    the one text that scrolls, while it is printed);
//  - tabs, control bytes, NUL, a CR that is not a line end, text after a
//    Ctrl-Z, markers on a last line without line end (never read).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen_file.h"

namespace dorvan {

struct check_warning {
    file_position at;
    std::string text;
};

struct screen_check {
    screen_definition def;
    std::vector<std::string> labels;      // one per item (field_labels)
    std::vector<check_warning> warnings;  // in file order
};

screen_check check_screen(std::string_view file_text);

// The item table, the regions, then each warning as
// "NAME:LINE:COL: warning: TEXT", and a closing count.
std::string check_report(std::string_view file_name, const screen_check& check);

// Checks each file (found as the console finds it, find_screen_text with
// search_dirs) and writes its report to out, under the path it was read
// from; a file that cannot be read gets "dorvan: NAME: REASON" on err.
// Returns 2 when a file could not be read, else 1 when any warning was
// given, else 0.
int check_screen_files(const std::vector<std::string>& paths, const std::vector<std::string>& search_dirs,
                       std::FILE* out, std::FILE* err);

}  // namespace dorvan
