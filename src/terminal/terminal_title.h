#pragma once
// The title of the operator's window, where the terminal has one.
//
// Which terminals have a title: those whose description says their status
// line is the window title (the "hs" flag, with "tsl" opening an OSC string,
// ESC ], and "fsl" closing it: tmux, rxvt-unicode, xterm+sl), and those of a
// family known to take XTerm's title string OSC 2 although their
// descriptions leave it out (TERM of xterm*, rxvt*, screen*, tmux*, putty*,
// konsole*, gnome*, vte*, alacritty*, foot*, kitty*, wezterm*, mlterm*, st
// and st-*). Others (the Linux console, vt100, dumb, a real terminal's
// status line) get no title.
//
// The title is set after the one the terminal has is pushed on XTerm's
// title stack (CSI 22;0t), and popped back (CSI 23;0t) on every way out and
// for a suspend; a terminal without the stack ignores both. Neither string
// changes a cell of the screen.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dorvan {

// What goes before and after the title's text.
struct title_codes {
    std::string open;
    std::string close;
};

inline constexpr std::string_view title_push = "\x1b[22;0t";
inline constexpr std::string_view title_pop = "\x1b[23;0t";

// The longest title sent, in bytes.
constexpr std::size_t max_title_bytes = 200;

// How the terminal named `term`, whose description has the flag hs and the
// strings tsl and fsl (empty where it has none), sets its title; none where
// it has no title.
std::optional<title_codes> title_codes_for(std::string_view term, bool has_status_line, std::string_view to_status,
                                           std::string_view from_status);

// The title as it may be sent: every control (C0, DEL, C1) and, where the
// terminal is UTF-8, every byte that is no part of a UTF-8 character becomes
// '?', so nothing in a path can end the string early or send a command;
// cut to max_title_bytes on a character's boundary.
std::string title_text(std::string_view title, bool utf8);

// The whole string that sets the title: codes around the text made safe.
std::string title_sequence(const title_codes& codes, std::string_view title, bool utf8);

}  // namespace dorvan
