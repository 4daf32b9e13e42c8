#pragma once
// Where the communications self-test talks to the operator: the three rows
// of the diagnostic area. The shell draws it on the console.
#include <string_view>

namespace dorvan {

class test_dialog {
public:
    virtual ~test_dialog() = default;
    // Prints text literally at `line` (0 to 2) of the area, from column `col`.
    virtual void print_at(int line, int col, std::string_view text) = 0;
    // Waits for the operator's Enter, then blanks the area and the
    // error-message slot.
    virtual void wait_for_enter_and_clear() = 0;
};

}  // namespace dorvan
