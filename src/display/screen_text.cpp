#include "display/screen_text.h"

#include <dirent.h>

#include <string_view>

#include "infile/whole_file.h"
#include "text/ascii_case.h"
#include "text/shown_bytes.h"

namespace dorvan {

namespace {

// The one entry of the name's directory whose name matches its last part
// regardless of case (as DOS matched names, so that files copied from it in
// upper case are found); empty when there is none or more than one.
std::string only_match_ignoring_case(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty()) return {};
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return {};
    std::string found;
    int matches = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!same_ignoring_ascii_case(e->d_name, base)) continue;
        if (++matches > 1) break;
        found = e->d_name;
    }
    ::closedir(d);
    if (matches != 1) return {};
    return slash == std::string::npos ? found : name.substr(0, slash + 1) + found;
}

}  // namespace

namespace {

// The file at path; `absent` says that nothing of the name is there (so a
// search may go on), as opposed to a file there that cannot be read.
std::optional<std::string> read_screen_at(const std::string& path, over_bound over, std::string& error,
                                          bool& absent) {
    absent = false;
    if (path.empty()) {
        error = "no file name";
        return std::nullopt;
    }
    std::string text, reason;
    whole_file got = read_whole_file(path, max_screen_text, over, text, reason);
    if (got == whole_file::missing) {
        const std::string other = only_match_ignoring_case(path);
        if (!other.empty()) got = read_whole_file(other, max_screen_text, over, text, reason);
    }
    switch (got) {
    case whole_file::read: return text;
    case whole_file::missing: absent = true; error = reason; break;
    case whole_file::directory: error = "is a directory"; break;
    case whole_file::not_regular: error = "not a regular file"; break;
    case whole_file::too_large:
        error = "larger than " + size_text(max_screen_text) + ", the most the console reads of a screen file";
        break;
    case whole_file::open_failed:
    case whole_file::read_failed: error = reason; break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<found_screen> find_screen_text(const std::string& name, const std::vector<std::string>& search_dirs,
                                             std::string& error, over_bound over) {
    bool absent = false;
    if (std::optional<std::string> text = read_screen_at(name, over, error, absent))
        return found_screen{name, std::move(*text)};
    // Searched only when nothing of the name is here: a file here that cannot
    // be read is the operator's, and its reason is the answer. A name with a
    // '/' says where it is; only a plain name is joined to the directories,
    // so the search never reaches beyond them.
    if (!absent || name.find('/') != std::string::npos) return std::nullopt;
    for (const std::string& dir : search_dirs) {
        if (dir.empty()) continue;
        const std::string path = dir.back() == '/' ? dir + name : dir + "/" + name;
        std::string why;
        bool not_there = false;
        if (std::optional<std::string> text = read_screen_at(path, over, why, not_there))
            return found_screen{path, std::move(*text)};
        if (!not_there) {
            error = why + " (" + shown_bytes(path) + ")";
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace dorvan
