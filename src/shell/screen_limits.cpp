#include "shell/screen_limits.h"

#include <cstring>

#include "console/cp437.h"
#include "display/display_formats.h"
#include "display/field_label.h"
#include "display/item_value.h"
#include "limits/verdict.h"

namespace dorvan {
namespace {


// The column after the closing bracket the screen shows: the rendering's
// own, or for "[ON " and "[OFF" the field blank's at its sixth column.
int mark_offset(const char* rendering) {
    const char* close = std::strchr(rendering, ']');
    return close != nullptr ? static_cast<int>(close - rendering) + 1 : 6;
}

// A label (UTF-8, code page 437 taken from the file) back in the screen's
// bytes; a code point the code page lacks shows as '?'.
std::string screen_bytes(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        const int byte = length == 1 ? lead : cp437_byte(cp);
        out += byte >= 0 ? static_cast<char>(byte) : '?';
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// The value as the rule speaks of it: ON or OFF for a bit.
std::string shown_value(const data_item& item) {
    const std::string value = item_value(item);
    if (kind_of_format(item.disp_format) != value_kind::bit) return value;
    return value == "1" ? "ON" : "OFF";
}

}  // namespace

bool load_screen_limits(screen_limits& lim, const std::string& screen_path, const screen_definition& def,
                        std::vector<std::string>& errors) {
    lim.file.reset();
    lim.rules.fill(nullptr);
    lim.fields.fill({});
    lim.labels = field_labels(def);
    std::vector<item_identity> ids;
    for (const data_item& item : def.items) ids.push_back(identity_of(item));
    loaded_limits got;
    const bool named = !lim.named.empty();
    const limits_found found =
        load_limits(named ? lim.named : limits_path_beside(screen_path), named, &ids, got, errors);
    if (found != limits_found::loaded) return found == limits_found::none;
    lim.file = std::move(got);
    for (std::size_t k = 0; k < def.items.size() && k < lim.rules.size(); ++k)
        lim.rules[k] = lim.file->file.rule_for(ids[k]);
    return true;
}

void show_limits(screen_limits& lim, console& con, link_messages& messages, const data_item& item, int k,
                 bool fresh) {
    if (k < 0 || k >= max_data_items || lim.rules[k] == nullptr) return;
    const limit_rule& rule = *lim.rules[k];
    field_limit_state& state = lim.fields[k];
    const verdict v = judge(rule, item, fresh);
    const int len = static_cast<int>(std::strlen(item.disp_str));
    con.set_look(item.scn.row, item.scn.col, len,
                 is_outside(v) ? cell_look::reverse : is_warning(v) ? cell_look::underline : cell_look::plain);

    const int mark_col = item.scn.col + mark_offset(item.disp_str);
    const char mark = verdict_mark(v);
    if (mark != 0 && mark_col <= screen_model::cols) {
        if (!state.marked) state.under = con.screen().cell(item.scn.row, mark_col);
        state.marked = true;
        con.set_text_position(item.scn.row, mark_col);
        con.print(std::string(1, mark));
    } else if (mark == 0 && state.marked) {
        state.marked = false;
        con.set_text_position(item.scn.row, mark_col);
        con.print(std::string(1, static_cast<char>(state.under)));
    }

    if (v == verdict::not_read || is_outside(v) == state.outside) return;
    state.outside = is_outside(v);
    const std::string label = static_cast<std::size_t>(k) < lim.labels.size() ? screen_bytes(lim.labels[k]) : "";
    std::string text = label + " " + shown_value(item) + ": " +
                       (state.outside ? std::string(verdict_words(v)) + ", limits " : "back within limits ") +
                       rule.text;
    // A verdict is news of our own: it never holds the polling.
    messages.show_note(text.c_str());
}

}  // namespace dorvan
