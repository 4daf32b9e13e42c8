/*
 * Reads a text of limit rules, one per line, into a list of rules and a list of problems placed by
 * line and column. parse_limits cuts the text into lines and words, has the first word read as an
 * item, and passes the rest to read_rule, which chooses between an ON/OFF, a state or a band rule
 * by the item's display format. Reading goes on after a bad line, and a line that raised a problem
 * adds no rule. Problems from all steps go through one line_reader per line into the result's
 * list.
 */
#include "limits/limits_file.h"

#include <charconv>
#include <cmath>

#include "display/display_formats.h"
#include "display/marker_scan.h"
#include "text/shown_bytes.h"

namespace dorvan {
namespace {

// A view into the caller's text, not a copy, so it is valid only while that text lives. The column
// counts bytes from 1, a tab counting one.
struct word {
    std::string_view text;
    int col = 0;
};

// The words of one line up to a '#' that starts a word.
std::vector<word> words_of(std::string_view line) {
    std::vector<word> out;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        // Tested only where a word begins: "ON #x" ends after ON, while "a#b" stays one word.
        if (line[at] == '#') break;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        out.push_back({line.substr(start, at - start), static_cast<int>(start) + 1});
    }
    return out;
}

std::string quoted(std::string_view text) { return "'" + shown_bytes(text) + "'"; }

// "H,0100,A,0" without the brackets identity_text gives.
std::string plain_identity(const item_identity& id) {
    const std::string text = identity_text(id);
    return text.substr(1, text.size() - 2);
}

// The item word: all four marker values, whole and sound.
bool parse_item(std::string_view text, item_identity& out, std::string& reason) {
    // Brackets come off only as a pair; then one '[' is put back because scan_marker expects to
    // start on it.
    std::string_view body = text;
    if (body.size() >= 2 && body.front() == '[' && body.back() == ']') body = body.substr(1, body.size() - 2);
    const std::string marker = "[" + std::string(body);
    marker_values values{};
    std::size_t used = 0;
    // A marker may leave values to the previous one, and here there is none, so all four must be
    // given. The length test refuses trailing text: "H,0100,A,0" becomes 11 characters with its
    // '[', and the scan must use all 11.
    if (scan_marker(marker, values, used) != 4 || used != marker.size()) {
        reason = "not an item LOCATION,ADDRESS,FORMAT,BIT as in H,0100,A,0";
        return false;
    }
    if (values.loc != 'H' && values.loc != 'T' && values.loc != 'X') {
        reason = "the location must be H, T or X";
        return false;
    }
    if (!is_display_format(values.disp_format)) {
        reason = "the format must be one of A, B, C, F, K, P, R, U";
        return false;
    }
    if (values.bitpos > 15) {
        reason = "the bit must be 0 to 15";
        return false;
    }
    if (values.loc == 'X' && values.address > 3) {
        reason = "a fault word is 0 to 3";
        return false;
    }
    out = {values.loc, values.address, values.disp_format, values.bitpos};
    return true;
}

bool parse_number(std::string_view text, double& out) {
    if (text.empty()) return false;
    std::string_view digits = text;
    // from_chars takes a minus sign but no plus sign, so a leading '+' is removed first.
    if (digits.front() == '+') digits.remove_prefix(1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // The number must fill the whole text, so "12V" fails. from_chars also accepts "inf" and
    // "nan", which isfinite turns away.
    return ec == std::errc{} && end == digits.data() + digits.size() && std::isfinite(out);
}

// The problems of one line, at the columns of their words.
class line_reader {
public:
    line_reader(int line, std::vector<limit_problem>& problems) : line_(line), problems_(problems) {}

    void problem(int col, std::string text) { problems_.push_back({{line_, col}, std::move(text)}); }

    bool band(const word& w, limit_band& out) {
        // The first ".." divides the word: in "11.5..14.8" it is at 4, so LOW is "11.5" and HIGH
        // starts at 6. "1...5" therefore reads as 1 to .5 and is refused as LOW above HIGH.
        const std::size_t dots = w.text.find("..");
        if (dots == std::string_view::npos) {
            problem(w.col, quoted(w.text) + " is not a band LOW..HIGH");
            return false;
        }
        const std::string_view low = w.text.substr(0, dots), high = w.text.substr(dots + 2);
        double value = 0;
        bool ok = true;
        // An empty side leaves its limit unset, meaning open. A bad LOW does not stop the reading
        // of HIGH, so both can be reported at once.
        if (!low.empty()) {
            if (parse_number(low, value)) out.low = value;
            else {
                problem(w.col, quoted(low) + " is not a number");
                ok = false;
            }
        }
        if (!high.empty()) {
            if (parse_number(high, value)) out.high = value;
            else {
                // Points at HIGH itself: for "11.5..x" in column 12 that is 12 + 4 + 2 = 18.
                problem(w.col + static_cast<int>(dots) + 2, quoted(high) + " is not a number");
                ok = false;
            }
        }
        if (!ok) return false;
        if (low.empty() && high.empty()) {
            problem(w.col, "a band needs a low or a high limit, or both");
            return false;
        }
        if (out.low && out.high && *out.low > *out.high) {
            problem(w.col, "LOW above HIGH in " + quoted(w.text));
            return false;
        }
        return true;
    }

private:
    int line_;
    std::vector<limit_problem>& problems_;
};

bool inside(const limit_band& inner, const limit_band& outer) {
    // Limits are inclusive, and an unset outer limit admits any value. Within 10..15, "11.."
    // passes on its 11 alone, while "..20" fails.
    auto in = [&](double v) { return (!outer.low || v >= *outer.low) && (!outer.high || v <= *outer.high); };
    if (inner.low && !in(*inner.low)) return false;
    if (inner.high && !in(*inner.high)) return false;
    // An open end of the inner band reaches as far as the band's own.
    return true;
}

std::string_view kind_wanted(char format) {
    switch (kind_of_format(format)) {
    case value_kind::state: return "takes 'in' and the states expected, as in: in Park Neut";
    case value_kind::bit: return "takes the rendering expected, ON or OFF";
    default: return "takes a band LOW..HIGH, as in 11.5..14.8";
    }
}

// Reads the rule after the item word; false when it has a problem.
bool read_rule(line_reader& r, const std::vector<word>& w, limit_rule& rule) {
    // Needs rule.item already filled and at least two words in w; parse_limits sees to both before
    // calling.
    const char format = rule.item.disp_format;
    const value_kind kind = kind_of_format(format);
    const word& first = w[1];
    std::size_t next = 2;
    const std::string wrong = std::string("format ") + format + " " + std::string(kind_wanted(format));
    const bool says_bit = first.text == "ON" || first.text == "OFF";
    const bool says_states = first.text == "in";
    const bool says_band = first.text.find("..") != std::string_view::npos;
    if (kind == value_kind::bit) {
        if (!says_bit) {
            // A word that belongs to another kind of rule is answered with what this format takes;
            // anything else is just not ON or OFF.
            r.problem(first.col, says_band || says_states ? wrong : quoted(first.text) + " is not ON or OFF");
            return false;
        }
        rule.kind = rule_kind::bit;
        rule.expect_on = first.text == "ON";
    } else if (kind == value_kind::state) {
        if (!says_states) {
            r.problem(first.col, wrong);
            return false;
        }
        rule.kind = rule_kind::states;
        const std::vector<std::string>& names = state_names();
        bool ok = true;
        for (; next < w.size(); ++next) {
            std::string name(w[next].text);
            // "Low 3": a state named with a blank is two words.
            if (name == "Low" && next + 1 < w.size() && w[next + 1].text.size() == 1) name += " " + std::string(w[next + 1].text);
            bool found = false;
            for (std::size_t s = 0; s < names.size(); ++s)
                if (names[s] == name) {
                    // State number s becomes bit s of the mask, so number 3 adds 8, and naming a
                    // state twice changes nothing.
                    rule.states |= static_cast<uint16_t>(1u << s);
                    found = true;
                }
            if (!found) {
                std::string all;
                for (std::size_t s = 0; s <= 11; ++s) all += (s ? ", " : "") + names[s];
                r.problem(w[next].col, quoted(name) + " is not a state of format P (" + all + ")");
                ok = false;
            } else if (name.size() > w[next].text.size()) {
                // The name grew only if "Low" was joined with the word after it, so that second
                // word is stepped over here.
                ++next;
            }
        }
        // With ok still true, an empty mask means nothing followed 'in'. After an unknown name the
        // problem is already reported, and a second would mislead.
        if (rule.states == 0 && ok) {
            r.problem(first.col, "'in' without a state");
            return false;
        }
        return ok;
    } else {
        if (says_bit || says_states) {
            r.problem(first.col, wrong);
            return false;
        }
        rule.kind = rule_kind::band;
        if (!r.band(first, rule.band)) return false;
        if (next < w.size() && w[next].text == "warn") {
            if (next + 1 >= w.size()) {
                r.problem(w[next].col, "'warn' without a band");
                return false;
            }
            const word& warn = w[next + 1];
            if (!r.band(warn, rule.warn)) return false;
            if (!inside(rule.warn, rule.band)) {
                r.problem(warn.col, "warning band " + quoted(warn.text) + " outside the limits " + quoted(first.text));
                return false;
            }
            next += 2;
        }
    }
    // Reached by ON/OFF and band rules only, since a state rule takes every remaining word as a
    // state.
    if (next < w.size()) {
        r.problem(w[next].col, quoted(w[next].text) + " after the rule");
        return false;
    }
    return true;
}

std::string number_text(double v) {
    char text[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 11.5 gives "11.5"; 64 characters are ample for that.
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

}  // namespace

const limit_rule* limits_file::rule_for(const item_identity& id) const {
    // The result points into rules, so it must not be kept while rules are being added.
    for (const limit_rule& rule : rules)
        if (rule.item == id) return &rule;
    return nullptr;
}

std::string band_text(const limit_band& band) {
    return (band.low ? number_text(*band.low) : "") + ".." + (band.high ? number_text(*band.high) : "");
}

limits_file parse_limits(std::string_view text, const std::vector<item_identity>* screen) {
    limits_file out;
    int line_number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // Blank and comment lines are counted too, which keeps the numbers those of the file.
        ++line_number;
        const std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<word> w = words_of(line);
        if (w.empty()) continue;
        line_reader r(line_number, out.problems);
        limit_rule rule;
        rule.at = {line_number, w[0].col};
        std::string reason;
        if (!parse_item(w[0].text, rule.item, reason)) {
            // The wording depends on how parse_item's reason begins: one starting with "not"
            // follows "is" directly, another gives "'Q,0100,A,0' is no item: the location must be
            // H, T or X".
            r.problem(w[0].col, quoted(w[0].text) + " is " + (reason.rfind("not", 0) == 0 ? "" : "no item: ") + reason);
            continue;
        }
        // An unknown or repeated item only clears this flag, so that the rest of the line is still
        // read and its problems reported too.
        bool sound = true;
        // Without a screen to compare with, every item counts as known.
        bool known = screen == nullptr;
        if (screen != nullptr)
            for (const item_identity& id : *screen) known = known || id == rule.item;
        if (!known) {
            r.problem(w[0].col, "the screen has no item " + plain_identity(rule.item));
            sound = false;
        }
        // Searches accepted rules only, so a line refused earlier does not make a later rule for
        // the same item a repeat.
        if (const limit_rule* before = out.rule_for(rule.item)) {
            r.problem(w[0].col, "a second rule for " + plain_identity(rule.item) + " (the first is on line " +
                                    std::to_string(before->at.line) + ")");
            sound = false;
        }
        if (w.size() < 2) {
            r.problem(w[0].col + static_cast<int>(w[0].text.size()), "no rule after the item");
            continue;
        }
        // read_rule must stand first: with the operands swapped, an unsound line would skip it and
        // lose its problems.
        if (!read_rule(r, w, rule) || !sound) continue;
        // Copies the words after the item, joined by single blanks and without any comment, so the
        // rule's text does not depend on the input staying alive.
        for (std::size_t k = 1; k < w.size(); ++k) rule.text += (k > 1 ? " " : "") + std::string(w[k].text);
        out.rules.push_back(std::move(rule));
    }
    return out;
}

}  // namespace dorvan
