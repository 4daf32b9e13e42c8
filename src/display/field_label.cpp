/*
 * Derives one text per screen field from the row text left of its marker, makes those texts
 * unique, and splits a unit off a label. item_labels cuts out the piece between two markers with
 * the help of marker_end and cleans it with tidy; field_labels starts from that list and changes
 * it in place. split_unit works on one finished label.
 */
#include "display/field_label.h"

#include <algorithm>
#include <map>
#include <set>

#include "console/cp437.h"
#include "display/marker_scan.h"

namespace dorvan {
namespace {

std::string tidy(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const unsigned char c : text) {
        if (c <= ' ' || c == 0x7F) {
            // Nothing is written until a visible byte follows, so leading and trailing blanks
            // vanish: " A  B " gives "A B".
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        if (c < 0x7F) out.push_back(static_cast<char>(c));
        else append_utf8(out, cp437_glyph(c));
    }
    return out;
}

// Where the marker whose '[' stands at `open` ends: after its first ']', or
// where its scan ended.
std::size_t marker_end(std::string_view row, std::size_t open, std::size_t next_open) {
    // Cutting the row from index 0 keeps offsets valid and stops a ']' beyond the next marker from
    // closing this one.
    const std::size_t close = row.substr(0, next_open).find(']', open);
    if (close != std::string_view::npos) return close + 1;
    marker_values ignored;
    std::size_t used = 0;
    scan_marker(row.substr(open), ignored, used);
    // In "[H,0100 Temp [" the scan takes seven characters, so the label starts after "[H,0100"; at
    // least the '[' is skipped and the next marker is never passed.
    return std::min(open + std::max<std::size_t>(used, 1), next_open);
}

bool holds_letter(std::string_view text) {
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
}

}  // namespace

std::vector<std::string> item_labels(const screen_definition& def) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < def.items.size() && i < def.markers.size(); ++i) {
        const marker_origin& m = def.markers[i];
        const std::string_view row = m.row_index < def.rows.size() ? def.rows[m.row_index] : std::string_view();
        const std::size_t open = std::min(m.offset, row.size());
        std::size_t from = 0;
        if (i > 0 && def.markers[i - 1].row_index == m.row_index && def.markers[i - 1].offset < open)
            from = marker_end(row, def.markers[i - 1].offset, open);
        labels.push_back(tidy(row.substr(from, open - from)));
    }
    return labels;
}

std::vector<std::string> field_labels(const screen_definition& def) {
    std::vector<std::string> names = item_labels(def);
    std::set<std::string> taken;
    // Per label, the number its next copy starts counting from: every
    // number below it is taken already, so a label repeated on every field
    // is not counted up from 2 each time.
    std::map<std::string, int> next_number;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) names[i] = "field " + std::to_string(i + 1);
        std::string unique = names[i];
        if (taken.count(unique) != 0) {
            // The key is the label before numbering: "A", "A", "A" become "A", "A (2)", "A (3)",
            // and the loop steps over a number that another label already holds.
            int& n = next_number.try_emplace(names[i], 2).first->second;
            do unique = names[i] + " (" + std::to_string(n++) + ")";
            while (taken.count(unique) != 0);
        }
        taken.insert(unique);
        names[i] = std::move(unique);
    }
    return names;
}

label_parts split_unit(std::string_view label) {
    if (label.size() >= 3 && label.back() == ')') {
        const std::size_t open = label.rfind('(');
        if (open != std::string_view::npos) {
            // For "Battery (V)" open is 8 and the size 11, so one character is taken, the "V".
            const std::string_view unit = label.substr(open + 1, label.size() - open - 2);
            std::string_view name = label.substr(0, open);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            if (holds_letter(unit) && unit.find('(') == std::string_view::npos)
                return {std::string(name), std::string(unit)};
        }
    }
    return {std::string(label), {}};
}

}  // namespace dorvan
