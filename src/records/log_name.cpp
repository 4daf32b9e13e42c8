/*
 * Builds the name of a log from a cleaned stem of the screen file's path, a time stamp and, from
 * the second attempt on, a number before the extension.
 */
#include "records/log_name.h"

#include <cstdio>

namespace dorvan {
namespace {

constexpr std::size_t max_stem = 64;

bool kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

std::string stem_of(std::string_view screen_file) {
    const std::size_t slash = screen_file.find_last_of('/');
    if (slash != std::string_view::npos) screen_file.remove_prefix(slash + 1);
    const std::size_t dot = screen_file.find_last_of('.');
    // A dot in front starts no extension: ".conf" is kept whole here and ends as "_conf", while
    // "a.b.txt" gives "a.b".
    if (dot != std::string_view::npos && dot > 0) screen_file = screen_file.substr(0, dot);
    std::string stem;
    for (char c : screen_file.substr(0, max_stem)) stem.push_back(kept(c) ? c : '_');
    // A path that is empty or ends in '/' leaves no stem, and stem[0] below needs one.
    if (stem.empty()) return "screen";
    if (stem[0] == '.' || stem[0] == '-') stem[0] = '_';
    return stem;
}

}  // namespace

std::string log_file_name(std::string_view screen_file, const local_time& t, int attempt) {
    char when[40];
    std::snprintf(when, sizeof when, "_%04d-%02d-%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    std::string name = stem_of(screen_file) + when;
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name + ".csv";
}

}  // namespace dorvan
