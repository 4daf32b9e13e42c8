#include "publish/sweep_message.h"

#include "publish/item_json.h"

namespace dorvan {

std::string sweep_message(const local_time& at, const std::string* screen, const std::vector<sweep_entry>& items) {
    nlohmann::ordered_json j;
    j["time"] = iso8601(at);
    j["screen"] = screen != nullptr ? nlohmann::ordered_json(*screen) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const sweep_entry& e : items) list.push_back(item_json(e.item, e.ok, e.raw, e.label, e.limit));
    j["items"] = std::move(list);
    // A file name typed by the operator need not be UTF-8; a byte that is
    // not becomes U+FFFD rather than failing the message.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace dorvan
