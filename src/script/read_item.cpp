/*
 * Makes read_items from two sources: words of the command line, scanned as field markers and then
 * checked strictly, and the items of a parsed screen file, paired with their labels.
 */
#include "script/read_item.h"

#include "display/display_formats.h"
#include "display/field_label.h"

namespace dorvan {

bool parse_read_item(std::string_view text, marker_values& carried, read_item& out, std::string& error) {
    const std::string quoted = "bad item '" + std::string(text) + "': ";
    std::string_view body = text;
    // The length check keeps a lone bracket from counting as both the opening and the closing one.
    if (body.size() >= 2 && body.front() == '[' && body.back() == ']') body = body.substr(1, body.size() - 2);

    // The scanner expects a marker's opening bracket, so it is put back. "H,0100,A,0" becomes the
    // 11 characters "[H,0100,A,0", and used must come to 11: anything left over after the last
    // value refuses the item.
    const std::string marker = "[" + std::string(body);
    // Scanned into a copy, so a refused item leaves carried as it was.
    marker_values values = carried;
    std::size_t used = 0;
    const int count = scan_marker(marker, values, used);
    if (count < 2 || used != marker.size()) {
        error = quoted + "not a location, an address and optionally a format and a bit, as in H,0100,A,0";
        return false;
    }
    if (values.loc != 'H' && values.loc != 'T' && values.loc != 'X') {
        error = quoted + "the location must be H, T or X";
        return false;
    }
    if (!is_display_format(values.disp_format)) {
        error = quoted + "the format must be one of " + display_format_list(", ");
        return false;
    }
    if (values.bitpos > 15) {
        error = quoted + "the bit must be 0 to 15";
        return false;
    }
    if (values.loc == 'X' && values.address > 3) {
        error = quoted + "a fault word is 0 to 3";
        return false;
    }
    // Only an item that passed every check hands its values on. After "H,0100,A,3", the item
    // "T,0012" takes format A and bit 3.
    carried = values;
    out = read_item{};
    out.item.loc = values.loc;
    out.item.address = values.address;
    out.item.disp_format = values.disp_format;
    out.item.bitpos = values.bitpos;
    return true;
}

std::vector<read_item> screen_items(const screen_definition& def) {
    const std::vector<std::string> labels = item_labels(def);
    std::vector<read_item> out;
    out.reserve(def.items.size());
    for (std::size_t i = 0; i < def.items.size(); ++i) {
        read_item r;
        r.item = def.items[i];
        r.item.data = 0;
        r.from_screen = true;
        // An item beyond the end of labels keeps an empty label.
        if (i < labels.size()) r.label = labels[i];
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace dorvan
