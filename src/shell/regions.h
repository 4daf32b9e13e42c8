#pragma once
// The error-message slot and the diagnostic area, and the texts that blank
// them and the value fields.
//  - slot: row err_msg_row, 65 columns from err_msg_col;
//  - diagnostic area: rows diag_row .. diag_row + 2, columns 1 to 65.
#include "shell/session.h"

namespace dorvan {

// 65 spaces and a newline.
extern const char blank_line[];
// '[', four blanks, ']', seven blanks.
extern const char field_blank[];

// Blanks the slot: position (err_msg_row, err_msg_col), then the blank line.
void blank_err_msg(session& s);
// Blanks the slot, prints msg literally at its start and holds for the
// message pause.
void display_err_msg(session& s, const char* msg);
// Prints the field blank at every item's position, then blanks the slot.
void clear_data(session& s);
// Blanks the three rows of the diagnostic area.
void clear_diag(session& s);

}  // namespace dorvan
