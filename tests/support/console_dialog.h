#pragma once
// The communications self-test's dialog for the device tests, below the
// shell that draws the real one.
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "device/test_dialog.h"
#include "support/scripted_terminal.h"

namespace dorvan::testing {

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
