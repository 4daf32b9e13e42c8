/*
 * Turns the text of a settings file into global settings and named profiles, and fetches that text
 * from disk. parse_config cuts the text into lines, strips each of its comment and outer blanks,
 * and takes it as a [NAME] heading or a setting, stopping at the first line it refuses. A heading
 * chooses the profile that later settings join; before the first heading they join the global
 * list. The text that read_config_text yields is the input for parse_config, whose result
 * find_profile searches.
 */
#include "cli/config_file.h"

#include "infile/whole_file.h"
#include "text/shown_bytes.h"

namespace dorvan {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The line without its comment.
std::string_view without_comment(std::string_view line) {
    // A '#' inside a word stays: "name = a#1" keeps the value "a#1", while "name = a #1" is cut to
    // "name = a ".
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || blank(line[i - 1]))) return line.substr(0, i);
    return line;
}

bool profile_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

}  // namespace

bool parse_config(std::string_view text, const std::string& path, config_file& out, std::string& error) {
    // Earlier contents of out are dropped. After a refused line, out still holds what the lines
    // before it gave.
    out = config_file{};
    out.path = path;
    // A byte order mark, as some editors save UTF-8, is no part of the text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Points into out.profiles, whose elements may move when it grows, so it is set again right
    // after each push_back.
    config_profile* current = nullptr;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' takes all that is left, which empties the text and ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Dropped before trimming, as blank() does not count a CR and "a = 1\r" would keep it in
        // the value.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(without_comment(line));
        if (line.empty()) continue;
        auto bad = [&](const std::string& why) {
            error = shown_bytes(path) + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        // A NUL would end every message that quotes the line.
        if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
            // The setting is named only when its '=' comes before the NUL, so the quoted name
            // holds none.
            const std::size_t eq = line.find('=');
            if (eq != std::string_view::npos && eq < nul && line.front() != '[')
                return bad("the value of '" + shown_bytes(trim(line.substr(0, eq))) + "' holds a NUL byte");
            return bad("the line holds a NUL byte");
        }
        if (line.front() == '[') {
            // A lone "[" is refused here as well, so the line has at least two characters below
            // and size() - 2 cannot wrap.
            if (line.back() != ']') return bad("a profile is named as [NAME]");
            const std::string_view name = trim(line.substr(1, line.size() - 2));
            if (name.empty()) return bad("a profile needs a name: [NAME]");
            for (char c : name)
                if (!profile_name_char(c))
                    return bad("bad profile name [" + shown_bytes(name) +
                               "] (letters, digits, '-', '_' and '.')");
            for (config_profile& p : out.profiles)
                if (p.name == name) current = &p;
            // When the search finds nothing, current may still be the profile before: at [b] after
            // [a] it points to a, and only the name shows that b must be added.
            if (current == nullptr || current->name != name) {
                out.profiles.push_back(config_profile{std::string(name), number, {}});
                current = &out.profiles.back();
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return bad("expected name = value, or [NAME]");
        const std::string_view name = trim(line.substr(0, eq));
        if (name.empty()) return bad("a setting needs a name: name = value");
        // Only the first '=' splits, so "a = b=c" gives the value "b=c". An empty value is kept,
        // and so is a repeated name, in file order.
        config_setting s{number, std::string(name), std::string(trim(line.substr(eq + 1)))};
        (current != nullptr ? current->settings : out.global).push_back(std::move(s));
    }
    return true;
}

// The result points into file.profiles and is good only while that vector is unchanged.
const config_profile* find_profile(const config_file& file, const std::string& name) {
    for (const config_profile& p : file.profiles)
        if (p.name == name) return &p;
    return nullptr;
}

config_read read_config_text(const std::string& path, std::string& text, std::string& error) {
    std::string reason;
    switch (read_whole_file(path, max_config_size, over_bound::refuse, text, reason)) {
    case whole_file::read: return config_read::read;
    case whole_file::missing: return config_read::missing;
    case whole_file::directory:
    case whole_file::not_regular: error = shown_bytes(path) + ": not a regular file"; break;
    case whole_file::too_large: error = shown_bytes(path) + ": larger than " + size_text(max_config_size); break;
    case whole_file::open_failed: error = shown_bytes(path) + ": " + reason; return config_read::unreadable;
    case whole_file::read_failed: error = shown_bytes(path) + ": " + reason; return config_read::unreadable;
    }
    return config_read::failed;
}

}  // namespace dorvan
