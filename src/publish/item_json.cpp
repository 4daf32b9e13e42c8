/*
 * Turns an item and the word read for it into ordered JSON members. item_json starts an empty
 * object and add_item_json fills it. Values are rendered by item_value first and then parsed back
 * into numbers where the format calls for it, so the JSON agrees with that rendering.
 */
#include "publish/item_json.h"

#include <cstdio>
#include <cstdlib>

#include "console/cp437.h"
#include "display/field_label.h"
#include "display/item_value.h"

namespace dorvan {
namespace {

std::string shown_char(char c) { return shown_text(std::string_view(&c, 1)); }

// Renders item.data, so the caller must have put the word of this read there. Parsing the rendered
// text keeps its rounding, which a calculation from the raw word would not.
nlohmann::ordered_json json_value(const data_item& item) {
    const std::string text = item_value(item);
    switch (kind_of_format(item.disp_format)) {
    case value_kind::volts: return std::strtod(text.c_str(), nullptr);
    case value_kind::state: return text;
    case value_kind::bit:
    case value_kind::integer: break;
    }
    return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

std::string shown_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Bytes are taken as unsigned, so one from 0x80 up reaches cp437_glyph as 128 to 255 and not
    // as a negative number.
    for (const unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            append_utf8(out, cp437_glyph(b));
        }
    }
    return out;
}

std::string item_key(const data_item& item) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(item.address));
    return shown_char(item.loc) + "," + address + "," + shown_char(item.disp_format) + "," +
           std::to_string(item.bitpos);
}

nlohmann::ordered_json item_json(const data_item& item, bool ok, uint16_t raw, const std::string* label,
                                 const item_limit& limit) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    add_item_json(j, item, ok, raw, label, limit);
    return j;
}

void add_item_json(nlohmann::ordered_json& j, const data_item& item, bool ok, uint16_t raw, const std::string* label,
                   const item_limit& limit) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(item.address));
    // The word of this read goes into a copy, as item.data may hold another one and the caller's
    // item must stay as it is.
    data_item valued = item;
    valued.data = raw;
    // A null label is split as an empty string; the flag passed below then makes it null, while a
    // given label with an empty name stays "".
    const label_parts parts = split_unit(label != nullptr ? *label : std::string());
    const auto text_or_null = [](bool given, const std::string& text) {
        return given ? nlohmann::ordered_json(text) : nlohmann::ordered_json(nullptr);
    };

    // ordered_json keeps the order of insertion, so these lines fix the order of the members. A
    // member of the same name already in `j` would be overwritten where it stands.
    j["key"] = item_key(item);
    j["location"] = shown_char(item.loc);
    j["address"] = address;
    j["format"] = shown_char(item.disp_format);
    j["bit"] = item.bitpos;
    j["raw"] = ok ? nlohmann::ordered_json(raw) : nlohmann::ordered_json(nullptr);
    j["value"] = ok ? json_value(valued) : nlohmann::ordered_json(nullptr);
    j["label"] = text_or_null(label != nullptr, parts.name);
    j["unit"] = text_or_null(!parts.unit.empty(), parts.unit);
    j["result"] = ok ? "ok" : "failed";
    // This does not depend on `ok`, so a failed read can still carry its "not-read" verdict beside
    // the null raw and value.
    if (limit.judged) j["limit"] = text_or_null(!limit.verdict.empty(), std::string(limit.verdict));
}

}  // namespace dorvan
