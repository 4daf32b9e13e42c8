/*
 * Renders a data word as bracketed screen text and as a plain value for records, both chosen
 * through one constant table keyed by letter. Lookups end in that table, and an unknown letter
 * falls back to the default entry. Values of the volts and state formats are made by running the
 * render function on a copy and stripping the text, while the bit and integer formats compute
 * theirs straight from the word. Checks at compile time hold the table's order and the presence of
 * the default letter.
 */
#include "display/display_formats.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace dorvan {
namespace {

// Text longer than nine characters would be cut to fit disp_str with its NUL; the longest passed
// here has eight.
void put(data_item& item, const char* text) {
    std::snprintf(item.disp_str, sizeof item.disp_str, "%s", text);
}

// The bit under test; a bitpos past the word tests nothing.
bool bit_set(const data_item& item) {
    // bitpos can be as high as 65535, and a shift by the full width of unsigned or more is
    // undefined, so the range is tested first.
    if (item.bitpos >= 16) return false;
    return (item.data & (1u << item.bitpos)) != 0;
}

// data / divisor * factor, with the quotient kept in double and only the
// product rounded to single precision: the working value fdata is single
// precision by design. Over every word this prints the same two decimals as
// a double computation would (the format tests check all 65536), so keeping
// the arithmetic as designed costs no result.
float scaled(uint16_t data, double divisor, double factor) {
    const float fdata = static_cast<float>(data);
    return static_cast<float>(static_cast<double>(fdata) / divisor * factor);
}

const char* state_name(unsigned state) {
    static const char* const names[16] = {
        "[Reset ]", "[Park  ]", "[Revers]", "[Neut  ]", "[Drive ]", "[Low 3 ]",
        "[Low 2 ]", "[Low 1 ]", "[Low 0 ]", "[FAULT ]", "[Shift ]", "[UNDEF ]",
        "[UNDEF ]", "[UNDEF ]", "[UNDEF ]", "[UNDEF ]",
    };
    // The caller passes up to 15 bits; the mask keeps the index inside the 16 names.
    return names[state & 0x0F];
}

uint16_t high_byte(const data_item& item) { return (item.data >> 8) & 0xFF; }

// The renderings.

void render_a(data_item& item) {
    // A word of 100 gives 100 / 255 * 15.25 = 5.98, padded to "[  5.98]".
    std::snprintf(item.disp_str, sizeof item.disp_str, "[%6.2f]", static_cast<double>(scaled(item.data, 255.0, 15.25)));
}

void render_b(data_item& item) { put(item, bit_set(item) ? "[ON " : "[OFF"); }

void render_c(data_item& item) {
    // Only the upper eight bits show: 0x1234 gives 0x12, rendered "[ 018]".
    std::snprintf(item.disp_str, sizeof item.disp_str, "[ %03u]", static_cast<unsigned>(high_byte(item)));
}

void render_f(data_item& item) { put(item, bit_set(item) ? "[ X ] " : "[   ] "); }

void render_k(data_item& item) {
    std::snprintf(item.disp_str, sizeof item.disp_str, "[%5.2f]", static_cast<double>(scaled(item.data, 1023.0, 5.0)));
}

// Bit 0 is shifted out before the lookup, so 0x000a and 0x000b both give state 5, "[Low 3 ]".
void render_p(data_item& item) { put(item, state_name(static_cast<unsigned>(item.data >> 1))); }

void render_r(data_item& item) {
    // The width of six includes the sign: 0xfffe is -2 and renders "[-00002]", and even -32768
    // fits.
    std::snprintf(item.disp_str, sizeof item.disp_str, "[%06d]", static_cast<int>(static_cast<int16_t>(item.data)));
}

void render_u(data_item& item) { put(item, bit_set(item) ? "[OFF" : "[ON "); }

// The values.

// The rendering between its brackets, without padding: the screen's own
// text, so a value never differs from what the operator saw.
std::string as_shown(const data_item& item) {
    // render writes disp_str, so it works on a copy and the caller's item keeps its text. The
    // item's own disp_format picks the rendering, whichever table entry the call came through.
    data_item copy = item;
    display_format_of(item.disp_format).render(copy);
    std::string_view text(copy.disp_str);
    if (!text.empty() && text.front() == '[') text.remove_prefix(1);
    if (!text.empty() && text.back() == ']') text.remove_suffix(1);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    // Only the outer blanks go: "[Low 3 ]" becomes "Low 3", with the inner blank kept.
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string the_bit(const data_item& item) { return bit_set(item) ? "1" : "0"; }
std::string the_bit_inverted(const data_item& item) { return bit_set(item) ? "0" : "1"; }
std::string the_high_byte(const data_item& item) { return std::to_string(high_byte(item)); }
std::string the_signed_word(const data_item& item) { return std::to_string(static_cast<int16_t>(item.data)); }

// A new letter needs its place in the order and a larger array size. A size raised without an
// entry leaves a default 'R' after 'U', which the order check below rejects at compile time.
constexpr std::array<display_format, 8> formats{{
    {'A', value_kind::volts, 9, false, render_a, as_shown},
    {'B', value_kind::bit, 6, true, render_b, the_bit},
    {'C', value_kind::integer, 6, false, render_c, the_high_byte},
    {'F', value_kind::bit, 6, true, render_f, the_bit},
    {'K', value_kind::volts, 8, false, render_k, as_shown},
    {'P', value_kind::state, 8, false, render_p, as_shown},
    {'R', value_kind::integer, 8, false, render_r, the_signed_word},
    {'U', value_kind::bit, 6, true, render_u, the_bit_inverted},
}};

constexpr bool well_ordered() {
    for (std::size_t i = 1; i < formats.size(); ++i)
        if (formats[i - 1].letter >= formats[i].letter) return false;
    return true;
}
static_assert(well_ordered(), "the letters in alphabetical order, each once");

constexpr bool in_table(char letter) {
    for (const display_format& f : formats)
        if (f.letter == letter) return true;
    return false;
}
static_assert(in_table(default_format_letter), "the default letter has an entry");

const display_format* find_format(char letter) {
    for (const display_format& f : formats)
        if (f.letter == letter) return &f;
    return nullptr;
}

}  // namespace

std::string_view display_format_letters() {
    // Built once, on the first call, and kept for the rest of the program, so the returned view
    // does not dangle.
    static const std::string letters = [] {
        std::string s;
        for (const display_format& f : formats) s += f.letter;
        return s;
    }();
    return letters;
}

std::string display_format_list(std::string_view last_joiner) {
    std::string list;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // The last joiner goes in only before the final letter, giving "R or U" with the default;
        // earlier letters are parted by a comma and a blank.
        if (i > 0) list += i + 1 == formats.size() ? last_joiner : ", ";
        list += formats[i].letter;
    }
    return list;
}

bool is_display_format(char letter) { return find_format(letter) != nullptr; }

const display_format& display_format_of(char letter) {
    // find_format cannot return null here, because the static_assert on default_format_letter
    // stops the build if its entry is gone.
    static const display_format& fallback = *find_format(default_format_letter);
    const display_format* f = find_format(letter);
    return f != nullptr ? *f : fallback;
}

value_kind kind_of_format(char letter) { return display_format_of(letter).kind; }

}  // namespace dorvan
