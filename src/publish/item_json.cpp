#include "publish/item_json.h"

#include <cstdio>
#include <cstdlib>

#include "console/cp437.h"
#include "display/item_value.h"

namespace dorvan {
namespace {

std::string shown_char(char c) { return shown_text(std::string_view(&c, 1)); }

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
    for (const unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            append_utf8(out, cp437_glyph(b));
        }
    }
    return out;
}

nlohmann::ordered_json item_json(const data_item& item, bool ok, uint16_t raw, const std::string* label,
                                 const item_limit& limit) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(item.address));
    data_item valued = item;
    valued.data = raw;

    nlohmann::ordered_json j;
    j["location"] = shown_char(item.loc);
    j["address"] = address;
    j["format"] = shown_char(item.disp_format);
    j["bit"] = item.bitpos;
    j["raw"] = ok ? nlohmann::ordered_json(raw) : nlohmann::ordered_json(nullptr);
    j["value"] = ok ? json_value(valued) : nlohmann::ordered_json(nullptr);
    j["label"] = label != nullptr ? nlohmann::ordered_json(shown_text(*label)) : nlohmann::ordered_json(nullptr);
    j["result"] = ok ? "ok" : "failed";
    if (limit.judged)
        j["limit"] = limit.verdict.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(limit.verdict);
    return j;
}

}  // namespace dorvan
