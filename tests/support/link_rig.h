#pragma once
// The serial link over the test seams, below the shell: a scripted far end,
// a pacer that waits no time and records its counts, and the link's messages
// kept in the order they came. For the tests of the exchange and of the
// device layer; the shell's tests, which see the messages in the slot, use
// test_session.h.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "device/test_dialog.h"
#include "serial/link_messages.h"
#include "serial/serial_link.h"
#include "support/recording_pacer.h"
#include "support/scripted_port.h"
#include "support/scripted_terminal.h"

namespace dorvan::testing {

class message_recorder final : public link_messages {
public:
    std::vector<std::string> shown;
    void display_err_msg(const char* msg) override { shown.emplace_back(msg); }
};

struct link_rig {
    scripted_port port;
    recording_pacer pace;
    message_recorder messages;
    serial_link link_{port, messages};

    serial_link& link() { return link_; }
    const serial_link& link() const { return link_; }
    const std::vector<std::string>& shown() const { return messages.shown; }
};

// The self-test's dialog on a console of its own, so a test reads the three
// rows as the operator would (a CR in the text returns to column 1, as it
// does on the screen). The area starts at `first_row`; each Enter wait
// calls at_enter, then blanks the area.
class console_dialog final : public test_dialog {
public:
    explicit console_dialog(int first_row) : first_row_(first_row) {}

    scripted_terminal term;
    console con{term};
    std::function<void()> at_enter;

    void print_at(int line, int col, std::string_view text) override {
        con.set_text_position(first_row_ + line, col);
        con.print(text);
    }
    void wait_for_enter_and_clear() override {
        if (at_enter) at_enter();
        for (int line = 0; line < 3; ++line) {
            con.set_text_position(first_row_ + line, 1);
            con.print(std::string(80, ' '));
        }
    }
    std::string row(int line) const { return con.screen().text_at(first_row_ + line, 1, 80); }

private:
    int first_row_;
};

}  // namespace dorvan::testing
