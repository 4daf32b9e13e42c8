#pragma once
// A limits file: what each item of a screen should read. One rule a line:
//
//   # comment                      blank lines and comments are skipped
//   H,0100,A,0  11.5..14.8 warn 12.0..14.6
//   H,0108,P,0  in Park Neut Drive
//   H,0104,B,0  ON
//
// The first word names an item as `dorvan read` writes it: location,
// address, format and bit, all four (one pair of brackets allowed). The rule
// applies to every item of the screen with that identity. Then, by format:
//  - A, K, C, R: a band LOW..HIGH in the unit the screen shows (volts for A
//    and K, the high byte for C, the signed word for R); either end may be
//    left open ("..14.8", "11.5..", not both); then optionally an inner
//    warning band "warn LOW..HIGH", which must lie within the band;
//  - P: "in" and the names of the expected states as the screen shows them
//    ("Low 3" is one name);
//  - B, U, F: the expected rendering, ON or OFF (for F, ON is "[ X ]").
//
// Problems are collected, every one of the file, each at the line and
// column (bytes from 1) of the word at fault: a word that is no item, a
// rule for an item the screen does not have, no rule after the item, a bad
// number or band, LOW above HIGH, a warning band outside the band, a state
// the format does not have, a rule of the wrong kind for the format, text
// after the rule, two rules for one item.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/item_value.h"
#include "display/screen_file.h"

namespace dorvan {

// Inclusive; an end not given is open.
struct limit_band {
    std::optional<double> low, high;
};

enum class rule_kind { band, states, bit };

struct limit_rule {
    item_identity item;
    rule_kind kind = rule_kind::band;
    limit_band band;             // band
    limit_band warn;             // band: the warning band; both ends open when none
    uint16_t states = 0;         // states: bit n set when state n is expected
    bool expect_on = false;      // bit: the rendering expected is ON
    std::string text;            // the rule as written after the item, blanks squeezed
    file_position at;            // the item's word
};

struct limit_problem {
    file_position at;
    std::string text;
};

struct limits_file {
    std::vector<limit_rule> rules;  // in file order, at most one per item identity
    std::vector<limit_problem> problems;

    // The rule for an item, or null.
    const limit_rule* rule_for(const item_identity& id) const;
};

// The largest limits file read.
constexpr std::size_t max_limits_text = std::size_t{1} << 20;

// Parses the file's text against the identities of the screen's items;
// with `screen` null (items named one by one, not a screen), a rule for an
// item not among them is no problem: it judges nothing.
limits_file parse_limits(std::string_view text, const std::vector<item_identity>* screen);
inline limits_file parse_limits(std::string_view text, const std::vector<item_identity>& screen) {
    return parse_limits(text, &screen);
}

// "11.5..14.8", "..14.8", "11.5.." as a rule writes a band, numbers in the
// shortest form that reads back ("12", "14.8").
std::string band_text(const limit_band& band);

}  // namespace dorvan
