#include "terminal/terminal_type.h"

#include <cstdlib>

// The terminal description interface defines a macro for every capability
// name, so it is kept to this file.
#include <curses.h>
#include <term.h>

namespace dorvan {

std::string terminal_type_problem(int fd) {
    const char* env = std::getenv("TERM");
    const std::string type = env ? env : "";
    int err = 0;
    if (setupterm(nullptr, fd, &err) != OK) return "cannot use the terminal type \"" + type + "\"";
    char* cup = tigetstr("cup");
    bool can_place = cup && cup != reinterpret_cast<char*>(-1);
    del_curterm(set_curterm(nullptr));
    if (!can_place) return "terminal type \"" + type + "\" cannot place the cursor";
    return {};
}

}  // namespace dorvan
