/*
 * Builds the JSON text for one sweep from the values it is handed, taking no lock; the publisher's
 * thread calls it with its mutex released and a drop count copied beforehand.
 */
#include "publish/sweep_message.h"

#include <unistd.h>

#include "publish/item_json.h"

namespace dorvan {

std::string sweep_message(const sweep& s, uint64_t dropped) {
    using json = nlohmann::ordered_json;
    const sweep_names& names = *s.names;
    json j;
    j["time"] = iso8601(s.at);
    j["screen"] = names.screen ? json(*names.screen) : json(nullptr);
    j["seq"] = s.seq;
    j["dropped"] = dropped;
    j["revision"] = names.revision != 0 ? json(shown_text(std::string(1, names.revision))) : json(nullptr);
    j["bench"] = names.bench;
    json list = json::array();
    for (std::size_t k = 0; k < s.items.size(); ++k) {
        const item_reading& r = s.items[k];
        // Labels may be fewer than items: with two labels, the item at k = 2 gets a null pointer
        // here, and so passes no label, just like an empty optional.
        const std::optional<std::string>* label = k < names.labels.size() ? &names.labels[k] : nullptr;
        json item = item_json(r.item, r.ok, r.raw, label != nullptr && *label ? &**label : nullptr);
        item["message"] = !r.ok && !r.message.empty() ? json(r.message) : json(nullptr);
        list.push_back(std::move(item));
    }
    j["items"] = std::move(list);
    // A file name typed by the operator need not be UTF-8; a byte that is
    // not becomes U+FFFD rather than failing the message.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string bench_name(const std::string& profile) {
    if (!profile.empty()) return profile;
    // The call is given 255 bytes, so the zeroed last byte still ends a name that was cut short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
    return host;
}

}  // namespace dorvan
