/*
 * Formats one read_result as a tab-separated line or a JSON object. Both take the verdict through
 * verdict_of() and never change the shared read_item: the word read is put into a copy, and value,
 * rendering and verdict are worked out from that copy.
 */
#include "script/read_output.h"

#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "display/format_data.h"
#include "display/item_value.h"
#include "publish/item_json.h"

namespace dorvan {
namespace {

// Returned by value because r.what is shared and const; its own data member does not hold the word
// read.
data_item with_value(const read_result& r) {
    data_item item = r.what->item;
    item.data = r.raw;
    return item;
}

}  // namespace

std::string joined_messages(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) {
        if (!out.empty()) out += "; ";
        out += m;
    }
    return out;
}

namespace {

// "H,0100,A,0"
std::string item_text(const data_item& item) { return item_key(item); }

}  // namespace

std::string rendering(const read_result& r) {
    // format_data writes its text into the item it is given, here the local copy.
    data_item item = with_value(r);
    format_data(item);
    return item.disp_str;
}

// No verdict for an item without a rule. A failed read is still judged, with r.ok telling judge()
// that the word is not a value.
std::optional<verdict> verdict_of(const read_result& r) {
    if (r.what->rule == nullptr) return std::nullopt;
    return judge(*r.what->rule, with_value(r), r.ok);
}

item_limit limit_of(const read_result& r, bool judged) {
    item_limit limit;
    limit.judged = judged;
    // The verdict is left unset for an item without a rule, while judged still records that limits
    // are in use.
    if (const std::optional<verdict> v = verdict_of(r)) limit.verdict = verdict_name(*v);
    return limit;
}

std::string plain_line(const read_result& r, bool judged) {
    std::string line = item_text(r.what->item) + "\t";
    // A failed read keeps its empty value column: the tab after the item is followed at once by
    // the one before "failed: ", so later columns do not shift.
    line += r.ok ? item_value(with_value(r)) + "\t" + rendering(r) : "\tfailed: " + joined_messages(r.messages);
    // With limits in use the label column is written even for command-line items, so the verdict
    // is the fifth column on every line.
    if (r.what->from_screen || judged) line += "\t" + r.what->label;
    if (judged) {
        const std::optional<verdict> v = verdict_of(r);
        line += "\t" + std::string(v ? verdict_name(*v) : "-");
    }
    return line;
}

std::string json_line(const read_result& r, bool judged) {
    // Null rather than an empty string for a command-line item, so that having no label differs
    // from having an empty one.
    const std::string* label = r.what->from_screen ? &r.what->label : nullptr;
    // The ordered variant keeps members in the order they are added, which puts time first and
    // message last.
    nlohmann::ordered_json j;
    j["time"] = iso8601(r.time);
    add_item_json(j, r.what->item, r.ok, r.raw, label, limit_of(r, judged));
    j["message"] = r.messages.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(joined_messages(r.messages));
    // A message may quote bytes that are not UTF-8 (a host name as typed):
    // such a byte becomes U+FFFD rather than failing the line.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace dorvan
