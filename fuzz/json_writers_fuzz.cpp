// The JSON writers from an arbitrary item, word, label, time and messages:
// item_json, the JSON line of `dorvan read` and the sweep message. Each
// gives JSON (the line and the message as text that parses back) of the
// same values: the marker's letters and label back through code page 437,
// the label whole from its name and unit, the address and bit as given,
// the raw word, the value as item_value renders it for the screen, the
// time and counts as written, the messages joined.
//
// Input: 16 bytes of fixed fields (location, format, address, bit, word,
// flags, time), then the label, the screen name and the messages, cut by
// 0x00 bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/cp437.h"
#include "display/item_value.h"
#include "publish/item_json.h"
#include "publish/sweep_message.h"
#include "script/read_output.h"

#include "fuzz_check.h"

using namespace dorvan;
using json = nlohmann::ordered_json;

namespace {

// The code points of a UTF-8 text, or false when it is not UTF-8 (overlong
// forms and surrogates included).
bool code_points(const std::string& s, std::vector<char32_t>& out) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += n;
    }
    return true;
}

// The byte of code page 437 that shows as `cp` (printable ASCII as itself;
// a blank for a NUL too, which the console shows as one), or -1: the
// code page turned round once, its glyphs in order with their bytes.
int byte_shown_as(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
    static const std::vector<std::pair<char32_t, int>> glyphs = [] {
        std::vector<std::pair<char32_t, int>> g;
        for (int b = 0; b < 256; ++b)  // kept in order: the first byte of a glyph wins
            g.emplace_back(b >= 0x20 && b < 0x7F ? static_cast<char32_t>(b) : cp437_glyph(static_cast<unsigned char>(b)), b);
        std::stable_sort(g.begin(), g.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        return g;
    }();
    const auto at = std::lower_bound(glyphs.begin(), glyphs.end(), cp, [](const auto& g, char32_t c) { return g.first < c; });
    return at != glyphs.end() && at->first == cp ? at->second : -1;
}

// The screen file's bytes back from the text shown: each code point a byte.
bool back_through_code_page(const json& j, std::string_view bytes) {
    if (!j.is_string()) return false;
    std::vector<char32_t> cps;
    if (!code_points(j.get<std::string>(), cps) || cps.size() != bytes.size()) return false;
    for (size_t i = 0; i < cps.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (byte_shown_as(cps[i]) != (b == 0 ? ' ' : b)) return false;
    }
    return true;
}

// An item's members, read back, against what was written.
void check_item(const json& j, const data_item& item, bool ok, uint16_t raw, const std::string* label) {
    check(back_through_code_page(j.at("location"), std::string_view(&item.loc, 1)), "location back");
    check(back_through_code_page(j.at("format"), std::string_view(&item.disp_format, 1)), "format back");
    const std::string address = j.at("address").get<std::string>();
    check(address.size() == 4 && std::strtoul(address.c_str(), nullptr, 16) == item.address, "address back");
    check(j.at("bit").get<unsigned>() == item.bitpos, "bit back");
    check(j.at("result") == (ok ? "ok" : "failed"), "result back");
    if (label == nullptr) {
        check(j.at("label").is_null() && j.at("unit").is_null(), "a label for an item of no screen");
    } else {
        // The label whole again: its name, and its unit in parentheses after
        // blanks.
        std::string whole = j.at("label").get<std::string>();
        if (!j.at("unit").is_null()) {
            const std::string tail = "(" + j.at("unit").get<std::string>() + ")";
            check(label->size() >= whole.size() + tail.size() && label->compare(0, whole.size(), whole) == 0 &&
                      label->compare(label->size() - tail.size(), tail.size(), tail) == 0,
                  "label and unit are not the label's parts");
            whole = *label;
        }
        check(whole == *label, "label back");
    }
    if (!ok) {
        check(j.at("raw").is_null() && j.at("value").is_null(), "a failed read with a value");
        return;
    }
    check(j.at("raw").get<unsigned>() == raw, "raw back");
    data_item valued = item;
    valued.data = raw;
    const std::string shown = item_value(valued);
    const json& v = j.at("value");
    switch (kind_of_format(item.disp_format)) {
        case value_kind::volts:
            check(v.is_number() && v.get<double>() == std::strtod(shown.c_str(), nullptr), "volts as shown");
            break;
        case value_kind::state: check(v.is_string() && v.get<std::string>() == shown, "state as shown"); break;
        case value_kind::bit:
        case value_kind::integer:
            check(v.is_number_integer() && v.get<long>() == std::strtol(shown.c_str(), nullptr, 10), "number as shown");
            break;
    }
}

std::string_view next_piece(std::string_view& rest) {
    const size_t cut = rest.find('\0');
    const std::string_view piece = rest.substr(0, cut);
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    data_item item;
    item.loc = static_cast<char>(data[0]);
    item.disp_format = static_cast<char>(data[1]);
    item.address = static_cast<uint16_t>(data[2] << 8 | data[3]);
    item.bitpos = static_cast<uint16_t>(data[4] << 8 | data[5]);
    const uint16_t raw = static_cast<uint16_t>(data[6] << 8 | data[7]);
    const bool ok = data[8] & 1, from_screen = data[8] & 2, has_screen = data[8] & 4;
    local_time at;
    at.year = 1970 + data[9] % 130;
    at.month = 1 + data[10] % 12;
    at.day = 1 + data[11] % 28;
    at.hour = data[12] % 24;
    at.minute = data[13] % 60;
    at.second = data[14] % 61;
    at.millisecond = (data[15] * 7) % 1000;
    at.utc_offset_minutes = (static_cast<int>(data[9]) - 128) * 15 % (14 * 60);

    std::string_view rest(reinterpret_cast<const char*>(data) + 16, size - 16);
    // The label as the screen's labels give it: its bytes through code page
    // 437, which come back through it.
    const std::string label_bytes(next_piece(rest));
    const std::string label = shown_text(label_bytes);
    check(back_through_code_page(json(label), label_bytes), "label back through the code page");
    const std::string screen(next_piece(rest));
    std::vector<std::string> messages;
    while (!rest.empty()) messages.emplace_back(next_piece(rest));

    const std::string* label_p = from_screen ? &label : nullptr;
    // The members as built; the two writers below write them out as text
    // and their lines are read back.
    check_item(item_json(item, ok, raw, label_p), item, ok, raw, label_p);

    // The line of dorvan read --json.
    read_item what;
    what.item = item;
    what.from_screen = from_screen;
    what.label = label;
    read_result r;
    r.what = &what;
    r.ok = ok;
    r.raw = raw;
    r.messages = messages;
    r.time = at;
    const json line = json::parse(json_line(r));
    check(line.at("time") == iso8601(at), "time back");
    check_item(line, item, ok, raw, label_p);
    std::string joined;
    for (const std::string& m : messages) joined += (joined.empty() ? "" : "; ") + m;
    if (messages.empty()) check(line.at("message").is_null(), "a message where none was");
    else check(line.at("message").is_string(), "the messages written");
    std::vector<char32_t> unused;
    if (!messages.empty() && code_points(joined, unused)) check(line.at("message") == joined, "messages back, joined");

    // The sweep message: the same item twice, the second failed with the
    // messages.
    auto names = std::make_shared<sweep_names>();
    if (has_screen) names->screen = shown_text(screen);
    names->labels.assign(2, from_screen ? std::optional<std::string>(label) : std::nullopt);
    names->bench = "rig";
    names->revision = 'd';
    sweep sw;
    sw.at = at;
    sw.seq = raw;
    sw.names = names;
    sw.items = {{item, ok, raw, {}, {}}, {item, false, raw, joined, {}}};
    const json message = json::parse(sweep_message(sw, data[9]));
    check(message.at("time") == iso8601(at), "sweep time back");
    if (!has_screen) check(message.at("screen").is_null(), "a screen where none was");
    else check(message.at("screen") == *names->screen, "the screen back");
    check(message.at("seq") == raw && message.at("dropped") == data[9], "the counts back");
    check(message.at("items").size() == 2, "one entry per item");
    check_item(message.at("items")[0], item, ok, raw, label_p);
    check_item(message.at("items")[1], item, false, raw, label_p);
    if (!joined.empty() && code_points(joined, unused)) check(message.at("items")[1].at("message") == joined, "message back");
    return 0;
}
