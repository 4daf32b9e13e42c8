/*
 * Compares a reading with its rule and puts the outcome into words. judge makes the verdict from
 * the item's rendered value or its state number; the other functions turn a verdict into a name, a
 * phrase, a cell entry or a mark. Nothing is kept between calls.
 */
#include "limits/verdict.h"

#include <charconv>
#include <string>

#include "display/display_formats.h"
#include "display/item_value.h"

namespace dorvan {

std::string_view verdict_name(verdict v) {
    switch (v) {
    case verdict::ok: return "ok";
    case verdict::low: return "low";
    case verdict::high: return "high";
    case verdict::warn_low: return "warn-low";
    case verdict::warn_high: return "warn-high";
    case verdict::unexpected: return "unexpected";
    case verdict::not_read: return "not-read";
    }
    return "ok";
}

std::string_view verdict_words(verdict v) {
    switch (v) {
    case verdict::ok: return "";
    case verdict::low: return "low";
    case verdict::high: return "high";
    case verdict::warn_low: return "low (warning)";
    case verdict::warn_high: return "high (warning)";
    case verdict::unexpected: return "not expected";
    case verdict::not_read: return "not read";
    }
    return "";
}

void add_out_of_limits(std::string& cell, std::string_view label, verdict v) {
    if (!is_outside(v)) return;
    // The separator goes in front of an item, so the first gets none and nothing trails: "A low",
    // then "A low; B high".
    if (!cell.empty()) cell += "; ";
    cell += std::string(label) + " " + std::string(verdict_words(v));
}

char verdict_mark(verdict v) {
    switch (v) {
    case verdict::low: return '<';
    case verdict::high: return '>';
    case verdict::unexpected: return '!';
    // The null character, not the digit '0'; warnings get no mark either.
    default: return 0;
    }
}

// The rule's kind picks the test, not the item's format, so the rule must be one made for this
// item.
verdict judge(const limit_rule& rule, const data_item& item, bool read_ok) {
    if (!read_ok) return verdict::not_read;
    const std::string value = item_value(item);
    switch (rule.kind) {
    case rule_kind::bit: return (value == "1") == rule.expect_on ? verdict::ok : verdict::unexpected;
    case rule_kind::states: {
        // The state number is bits 1 to 4 of the word: 0x0006 gives state 3, which a rule with
        // states 0x0008 expects.
        const unsigned state = (item.data >> 1) & 0x0F;
        return (rule.states >> state) & 1u ? verdict::ok : verdict::unexpected;
    }
    case rule_kind::band: break;
    }
    // The number as the screen shows it, so a value shown at a limit is at
    // the limit.
    double v = 0;
    // A rendering that does not start with a number is unexpected, so it never passes as ok.
    if (std::from_chars(value.data(), value.data() + value.size(), v).ec != std::errc{}) return verdict::unexpected;
    // The outer band comes first, so a value beyond both bands gets the graver verdict. With
    // 11.5..14.8 warn 12.0..14.6, 11.4 is low, 11.8 is warn_low and 14.8 is warn_high.
    if (rule.band.low && v < *rule.band.low) return verdict::low;
    if (rule.band.high && v > *rule.band.high) return verdict::high;
    if (rule.warn.low && v < *rule.warn.low) return verdict::warn_low;
    if (rule.warn.high && v > *rule.warn.high) return verdict::warn_high;
    return verdict::ok;
}

}  // namespace dorvan
