#pragma once
// The limits of the screen shown, on the operator's screen. Loaded at every
// screen load: the file named with --limits, else NAME.limits beside the
// screen file NAME.scn where it was found; a screen without one has none,
// and then nothing here draws anything.
//
// After each item is printed, its verdict shows on it: a value outside its
// limits in reverse video, one inside them but outside the warning band
// underlined, the rendering's cells only; outside, also a one-cell mark
// ('<' low, '>' high, '!' a state or bit not expected) in the first cell
// after the rendering's closing bracket, inside the field's blank, so a
// terminal without attributes shows it too. The cell under the mark is put
// back when the value comes back. A failed read has no verdict: the look
// and the mark go. The first sweep in which a field leaves its band, and
// the one in which it comes back, say so in the error-message slot with
// the field's label, its value and the rule.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "display/screen_file.h"
#include "limits/limits_load.h"
#include "serial/link_messages.h"

namespace dorvan {

struct field_limit_state {
    bool outside = false;      // outside its limits at its last judged read
    bool marked = false;       // the mark is on the screen
    unsigned char under = ' '; // the cell the mark covers
};

struct screen_limits {
    std::string named;                                    // --limits: for every screen; "" beside each
    std::optional<loaded_limits> file;                    // of the screen shown
    std::array<const limit_rule*, max_data_items> rules{};  // per item
    std::vector<std::string> labels;                      // per item, as the value log names them
    std::array<field_limit_state, max_data_items> fields{};
};

// The limits for the screen just read from `screen_path`; false with each
// problem in `errors` (the screen then has no limits).
bool load_screen_limits(screen_limits& lim, const std::string& screen_path, const screen_definition& def,
                        std::vector<std::string>& errors);

// Shows item k's verdict after its rendering was printed; `fresh`: read in
// this pass.
void show_limits(screen_limits& lim, console& con, link_messages& messages, const data_item& item, int k,
                 bool fresh);

}  // namespace dorvan
