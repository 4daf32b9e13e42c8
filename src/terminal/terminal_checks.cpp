/*
 * Decides whether the console can run on the given descriptors: first that both are terminals,
 * then the size, then the terminal description, stopping at the first refusal. Each refusal is the
 * text one function builds, so an empty string means no objection was found.
 */
#include "terminal/terminal_checks.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "console/screen_model.h"

// The terminal description interface defines a macro for every capability
// name, so it is kept to this file.
#include <curses.h>
#include <term.h>

namespace dorvan {

namespace {

std::string terminal_type() {
    const char* env = std::getenv("TERM");
    return env ? env : "";
}

// Whether the description named by TERM can drive the console: empty, or
// the reason it cannot.
std::string terminal_type_problem(int fd) {
    const std::string type = terminal_type();
    int err = 0;
    // With err given, setupterm returns its failure here instead of printing a message and ending
    // the program.
    if (setupterm(nullptr, fd, &err) != OK) return terminal_type_refusal(type);
    char* cup = tigetstr("cup");
    // tigetstr gives null for an absent capability and -1 for a name that is no string capability.
    const bool can_place = cup && cup != reinterpret_cast<char*>(-1);
    // This frees the description setupterm loaded; cup must not be used afterwards.
    del_curterm(set_curterm(nullptr));
    if (!can_place) return cursor_placing_refusal(type);
    return {};
}

}  // namespace

std::string not_a_terminal_refusal() {
    return "standard input and output must be a terminal";
}

std::string size_refusal(int cols, int rows) {
    return "terminal is " + std::to_string(cols) + "x" + std::to_string(rows) + "; at least " +
           std::to_string(screen_model::cols) + "x" + std::to_string(screen_model::rows) + " is needed";
}

std::string terminal_type_refusal(const std::string& type) {
    return "cannot use the terminal type \"" + type + "\"";
}

std::string cursor_placing_refusal(const std::string& type) {
    return "terminal type \"" + type + "\" cannot place the cursor";
}

std::string setup_refusal() {
    return "cannot set up the terminal";
}

bool too_small(int cols, int rows) {
    return cols < screen_model::cols || rows < screen_model::rows;
}

std::string terminal_problem(int in_fd, int out_fd) {
    if (!isatty(in_fd) || !isatty(out_fd)) return not_a_terminal_refusal();
    winsize ws{};
    // An unknown size, from a failed ioctl or a 0, is let through; 80x24 is refused for its rows.
    if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 && too_small(ws.ws_col, ws.ws_row))
        return size_refusal(ws.ws_col, ws.ws_row);
    return terminal_type_problem(out_fd);
}

}  // namespace dorvan
