/*
 * Names fields from the text left of their markers. field_labels cuts that text out of the row,
 * tidy normalizes it, and a set of the names already given keeps duplicates apart.
 */
#include "display/field_label.h"

#include <set>
#include <string_view>

namespace dorvan {
namespace {

std::string tidy(std::string_view text) {
    std::string out;
    bool blank = false;
    for (unsigned char c : text) {
        if (c <= ' ' || c >= 0x7F) {
            // A blank is only noted here and written before the next printable character, so none
            // leads or trails: "  Oil  temp " gives "Oil temp".
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace

std::vector<std::string> field_labels(const screen_definition& def) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < def.items.size() && i < def.markers.size(); ++i) {
        const marker_origin& m = def.markers[i];
        const std::string_view row = def.rows[m.row_index];
        std::size_t from = 0;
        if (i > 0 && def.markers[i - 1].row_index == m.row_index) {
            const std::size_t prev = def.markers[i - 1].offset;
            const std::size_t close = row.substr(0, m.offset).find(']', prev);
            // Without a ']' before this marker, the text starts right after the previous '['.
            from = close == std::string_view::npos ? prev + 1 : close + 1;
        }
        std::string name = tidy(row.substr(from, m.offset - from));
        if (name.empty()) name = "field " + std::to_string(i + 1);
        std::string unique = name;
        // Counts on until a name is free, since a label may itself read "Temp (2)".
        for (int n = 2; taken.count(unique) != 0; ++n) unique = name + " (" + std::to_string(n) + ")";
        taken.insert(unique);
        names.push_back(unique);
    }
    return names;
}

}  // namespace dorvan
