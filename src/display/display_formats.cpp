/*
 * Looks display formats up by letter in one small constant table, searched from the front.
 */
#include "display/display_formats.h"

#include <array>
#include <string>

namespace dorvan {
namespace {

// The order is relied on: display_format_letters reports the letters as they stand here, and
// display_format_of reaches its fallback by index.
constexpr std::array<display_format, 8> formats{{
    {'A', value_kind::volts, 9, false},
    {'B', value_kind::bit, 6, true},
    {'C', value_kind::integer, 6, false},
    {'F', value_kind::bit, 6, true},
    {'K', value_kind::volts, 8, false},
    {'P', value_kind::state, 8, false},
    {'R', value_kind::integer, 8, false},
    {'U', value_kind::bit, 6, true},
}};

}  // namespace

std::string_view display_format_letters() {
    // Built once on the first call and kept, so the returned view stays valid afterwards.
    static const std::string letters = [] {
        std::string s;
        for (const display_format& f : formats) s += f.letter;
        return s;
    }();
    return letters;
}

bool is_display_format(char letter) {
    for (const display_format& f : formats)
        if (f.letter == letter) return true;
    return false;
}

const display_format& display_format_of(char letter) {
    for (const display_format& f : formats)
        if (f.letter == letter) return f;
    // The index must follow the R entry if the table changes.
    return formats[6];  // R
}

value_kind kind_of_format(char letter) {
    return display_format_of(letter).kind;
}

}  // namespace dorvan
