/*
 * Gathers the environment and the program's own path once, then derives the screen directories and
 * the settings file from that record alone, without checking that they exist.
 */
#include "shell/file_places.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace dorvan {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// $VARIABLE, else ~/FALLBACK; "" when neither is an absolute path.
std::string base_dir(const std::string& xdg, const std::string& home, const char* fallback) {
    // A relative value is ignored: "data" with home "/home/u" and fallback ".local/share" gives
    // "/home/u/.local/share".
    if (absolute(xdg)) return xdg;
    if (absolute(home)) return home + "/" + fallback;
    return {};
}

}  // namespace

program_places this_program_places() {
    program_places p;
    p.xdg_data_home = env("XDG_DATA_HOME");
    p.xdg_config_home = env("XDG_CONFIG_HOME");
    p.home = env("HOME");
    char path[4096];
    // readlink adds no terminating zero, so the length it returns bounds the copy. On failure
    // `program` stays empty, and screen_search_dirs leaves out the directory beside the program.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) p.program.assign(path, static_cast<std::size_t>(n));
    return p;
}

std::vector<std::string> screen_search_dirs(const program_places& places) {
    std::vector<std::string> dirs;
    // Pushed first, so the user's own directory comes ahead of the program's in the list.
    if (std::string data = base_dir(places.xdg_data_home, places.home, ".local/share"); !data.empty())
        dirs.push_back(data + "/dorvan/screens");
    if (absolute(places.program)) {
        const std::filesystem::path bin = std::filesystem::path(places.program).parent_path();
        dirs.push_back((bin / DORVAN_SCREENS_FROM_PROGRAM).lexically_normal().string());
    }
    return dirs;
}

std::string config_file_path(const program_places& places) {
    const std::string config = base_dir(places.xdg_config_home, places.home, ".config");
    return config.empty() ? "" : config + "/dorvan/config";
}

}  // namespace dorvan
