#pragma once
// The error-message slot and the diagnostic area of the current screen, and
// the blanking of them and of the value fields (their texts and sizes are
// display/screen_layout.h's).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/pacer.h"
#include "device/test_dialog.h"
#include "display/data_item.h"
#include "display/screen_layout.h"
#include "serial/link_messages.h"

namespace dorvan {

struct screen_regions {
    int8_t err_msg_row = 0;  // error-message slot: row and first column
    int8_t err_msg_col = 0;
    int8_t diag_row = 0;     // first of the three rows of the diagnostic area
};

// Blanks the slot: position (err_msg_row, err_msg_col), then the blank line.
void blank_err_msg(console& con, const screen_regions& regions);
// What of a message the slot shows: at most the slot_width cells its blank
// erases (display/screen_layout.h), up to its first line break, so that the
// next blank erases all of it.
std::string_view slot_text(std::string_view msg);

// Blanks the slot, prints msg literally at its start, cut to slot_text(),
// and holds for the message pause.
void display_err_msg(console& con, const screen_regions& regions, pacer& pace, const char* msg);
// The same without the pause: a note of our own (the broker's news), which
// never holds the polling.
void show_slot_note(console& con, const screen_regions& regions, const char* msg);
// Prints the field blank at every item's position, then blanks the slot.
void clear_data(console& con, const screen_regions& regions, const item_table& items);
// Blanks the three rows of the diagnostic area.
void clear_diag(console& con, const screen_regions& regions);

// The link's messages, shown in the slot of the current screen.
class slot_messages final : public link_messages {
public:
    slot_messages(console& con, const screen_regions& regions, pacer& pace)
        : con_(con), regions_(regions), pace_(pace) {}
    void display_err_msg(const char* msg) override {
        last_ = msg;
        dorvan::display_err_msg(con_, regions_, pace_, msg);
    }
    // Shown at once, without the pause; it stands for note_hold (the length
    // of a message pause) while the polling goes on.
    void show_note(const char* msg) override {
        show_slot_note(con_, regions_, msg);
        note_until_ = std::chrono::steady_clock::now() + note_hold;
    }
    // Whether a note is still to stand in the slot.
    bool note_held() const { return std::chrono::steady_clock::now() < note_until_; }
    std::chrono::nanoseconds note_hold{0};
    // The last message shown since the last call (empty: none), for what
    // is published of a failed read.
    std::string take_last() { return std::exchange(last_, {}); }

private:
    console& con_;
    const screen_regions& regions_;
    pacer& pace_;
    std::string last_;
    std::chrono::steady_clock::time_point note_until_{};
};

// The self-test's dialog in the diagnostic area of the current screen; the
// operator's Enter is read as formatted input "%c".
class diag_dialog final : public test_dialog {
public:
    diag_dialog(console& con, const screen_regions& regions) : con_(con), regions_(regions) {}
    void print_at(int line, int col, std::string_view text) override;
    void wait_for_enter_and_clear() override;

private:
    console& con_;
    const screen_regions& regions_;
};

}  // namespace dorvan
