#pragma once
// Where the console finds its files beyond the current directory, by the
// XDG base directory rules and its own installation:
//  - screen files: $XDG_DATA_HOME/dorvan/screens (default
//    ~/.local/share/dorvan/screens), then the installation's screens,
//    found from the program's own path (bin/dorvan -> share/dorvan/screens
//    beside it), so any install prefix works, a staged one too;
//  - the settings file: $XDG_CONFIG_HOME/dorvan/config (default
//    ~/.config/dorvan/config).
// A relative XDG_* or HOME is ignored, as the XDG rules say; every directory
// given is absolute, so a later -C does not move it.
#include <string>
#include <vector>

namespace dorvan {

struct program_places {
    std::string xdg_data_home, xdg_config_home, home;  // as the environment has them; "" when unset
    std::string program;  // this program's path, symbolic links resolved; "" when unknown
};

// The places of this process: its environment and /proc/self/exe.
program_places this_program_places();

// The directories searched for a screen file that is not in the current
// directory, in order.
std::vector<std::string> screen_search_dirs(const program_places& places);

// The settings file's path; "" when neither XDG_CONFIG_HOME nor HOME gives
// one.
std::string config_file_path(const program_places& places);

}  // namespace dorvan
