/*
 * Shortens a path inside a message so that the reason after it still fits the slot. Messages that
 * fit, or that don't contain the path, come back unchanged.
 */
#include "shell/slot_path.h"

#include "display/screen_layout.h"

namespace dorvan {
namespace {

// The last `parts` parts of path ("b/c" of "/a/b/c" for 2), or the whole
// path when it has no more.
std::string_view last_parts(std::string_view path, int parts) {
    std::size_t from = path.size();
    while (parts-- > 0) {
        // For "/a" and 2 parts, the first pass stops at slash 0; searching on from - 1 would then
        // wrap round, so the whole path is returned.
        if (from == 0) return path;
        const std::size_t slash = path.rfind('/', from - 1);
        if (slash == std::string_view::npos) return path;
        from = slash;
    }
    return path.substr(from + 1);
}

}  // namespace

std::string slot_message(std::string_view message, std::string_view path) {
    const std::size_t at = path.empty() ? std::string_view::npos : message.find(path);
    if (message.size() <= static_cast<std::size_t>(slot_width) || at == std::string_view::npos)
        return std::string(message);
    std::string shortened;
    // Tries ".../b/c", then ".../c", then "...", stopping at the first that fits. If none fits,
    // the last one tried is returned, still too long.
    for (int parts = 2; parts >= 0; --parts) {
        const std::string shorter = parts > 0 ? ".../" + std::string(last_parts(path, parts)) : std::string("...");
        // A replacement no shorter than the path gains nothing; if all are skipped, the message
        // stays whole.
        if (shorter.size() >= path.size()) continue;
        shortened = std::string(message.substr(0, at)) + shorter + std::string(message.substr(at + path.size()));
        if (shortened.size() <= static_cast<std::size_t>(slot_width)) break;
    }
    return shortened.empty() ? std::string(message) : shortened;
}

}  // namespace dorvan
