#include "script/read_output.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "display/format_data.h"
#include "display/item_value.h"
#include "console/cp437.h"

namespace dorvan {
namespace {

// Screen-file bytes as the console shows them: printable ASCII as it is,
// every other byte as its code page 437 glyph (so no control byte or stray
// byte reaches a script's input raw).
std::string shown_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            append_utf8(out, cp437_glyph(b));
        }
    }
    return out;
}

std::string shown_char(char c) { return shown_text(std::string_view(&c, 1)); }

data_item with_value(const read_result& r) {
    data_item item = r.what->item;
    item.data = r.raw;
    return item;
}

std::string joined(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) {
        if (!out.empty()) out += "; ";
        out += m;
    }
    return out;
}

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

std::string item_text(const data_item& item) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(item.address));
    return shown_char(item.loc) + "," + address + "," + shown_char(item.disp_format) + "," +
           std::to_string(item.bitpos);
}


std::string rendering(const read_result& r) {
    data_item item = with_value(r);
    format_data(item);
    return item.disp_str;
}

std::string plain_line(const read_result& r) {
    std::string line = item_text(r.what->item) + "\t";
    line += r.ok ? item_value(with_value(r)) + "\t" + rendering(r) : "\tfailed: " + joined(r.messages);
    if (r.what->from_screen) line += "\t" + shown_text(r.what->label);
    return line;
}

std::string json_line(const read_result& r) {
    const data_item& item = r.what->item;
    char address[8];
    std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(item.address));

    nlohmann::ordered_json j;
    j["time"] = iso8601(r.time);
    j["location"] = shown_char(item.loc);
    j["address"] = address;
    j["format"] = shown_char(item.disp_format);
    j["bit"] = item.bitpos;
    j["raw"] = r.ok ? nlohmann::ordered_json(r.raw) : nlohmann::ordered_json(nullptr);
    j["value"] = r.ok ? json_value(with_value(r)) : nlohmann::ordered_json(nullptr);
    j["label"] = r.what->from_screen ? nlohmann::ordered_json(shown_text(r.what->label)) : nullptr;
    j["result"] = r.ok ? "ok" : "failed";
    j["message"] = r.messages.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(joined(r.messages));
    return j.dump();
}

}  // namespace dorvan
