/*
 * Goes through the names one by one: the screen file's text gives the item identities, the path
 * where it was found gives the limits path, and load_limits brings the two together. Its result
 * decides what is printed and how the status moves.
 */
#include "shell/limits_check.h"

#include <optional>

#include "display/item_value.h"
#include "display/screen_file.h"
#include "display/screen_text.h"
#include "limits/limits_load.h"

namespace dorvan {

int check_limits_beside(const std::vector<std::string>& paths, const std::vector<std::string>& search_dirs,
                        std::FILE* out, std::FILE* err) {
    int status = 0;
    for (const std::string& name : paths) {
        std::string ignored;
        const std::optional<found_screen> found = find_screen_text(name, search_dirs, ignored);
        if (!found) continue;
        std::vector<item_identity> ids;
        for (const data_item& item : parse_screen(found->text).items) ids.push_back(identity_of(item));
        const std::string path = limits_path_beside(found->path);
        loaded_limits got;
        std::vector<std::string> errors;
        switch (load_limits(path, false, &ids, got, errors)) {
        case limits_found::none: continue;
        case limits_found::loaded: std::fprintf(out, "\n%s: %zu rules, no problems\n", path.c_str(), got.file.rules.size()); continue;
        case limits_found::unreadable:
            // Flushed first, so that lines already written to `out` come before this one where
            // both streams end in the same place.
            std::fflush(out);
            std::fprintf(err, "dorvan: %s\n", errors[0].c_str());
            status = 2;
            continue;
        case limits_found::failed: break;
        }
        std::fputs("\n", out);
        for (const std::string& e : errors) std::fprintf(out, "%s\n", e.c_str());
        std::fprintf(out, "%s: %zu %s\n", path.c_str(), errors.size(), errors.size() == 1 ? "problem" : "problems");
        // 2 outranks 1 in either order: problems and then an unreadable file go from 1 to 2, the
        // other way round stays at 2.
        if (status == 0) status = 1;
    }
    std::fflush(out);
    return status;
}

}  // namespace dorvan
