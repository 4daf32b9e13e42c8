#pragma once
// The operator's command keys: each key, what it does, and its entry in the
// command menu on row 24. The one table of them: the command loop acts on
// the keys by it, the menu is built from it, and the tests hold the man
// page's and the README's lists of keys to it. Letters are taken in either
// case; every key not in the table is read and ignored.
#include <array>
#include <cstddef>
#include <string_view>

namespace dorvan {

enum class key_action { none, dashboard, fault_screen, custom_screen, blank_fields, self_test, exit };

struct command_key {
    char key;             // as the menu shows it (a letter in lower case)
    key_action action;
    std::string_view menu;  // its entry in the command menu
};

inline constexpr command_key command_keys[] = {
    {'d', key_action::dashboard, "<d=Dash>"},
    {'f', key_action::fault_screen, "<f=Faults>"},
    {'c', key_action::custom_screen, "<c=Custom>"},
    {' ', key_action::blank_fields, "< =Clear>"},
    {'t', key_action::self_test, "<t=Test>"},
    {'x', key_action::exit, "<x=Exit>"},
};

// What a key does: none for every key not in the table. A letter acts in
// either case; the space only as itself.
constexpr key_action action_of(char key) {
    const char lower = key >= 'A' && key <= 'Z' ? static_cast<char>(key - 'A' + 'a') : key;
    for (const command_key& k : command_keys)
        if (k.key == lower && key != 0) return k.action;
    return key_action::none;
}

// Whether the action loads a screen (and so starts polling again at its
// first item).
constexpr bool loads_screen(key_action a) {
    return a == key_action::dashboard || a == key_action::fault_screen || a == key_action::custom_screen;
}

namespace detail {
constexpr std::size_t menu_length() {
    std::size_t n = 0;
    for (const command_key& k : command_keys) n += k.menu.size() + (n > 0 ? 1 : 0);
    return n;
}
constexpr std::array<char, menu_length() + 1> menu_text() {
    std::array<char, menu_length() + 1> text{};
    std::size_t at = 0;
    for (const command_key& k : command_keys) {
        if (at > 0) text[at++] = ' ';
        for (char c : k.menu) text[at++] = c;
    }
    return text;
}
inline constexpr std::array<char, menu_length() + 1> menu_storage = menu_text();
}  // namespace detail

// The command menu: the entries in the table's order, one blank apart.
inline constexpr const char* command_menu = detail::menu_storage.data();
inline constexpr int menu_width = static_cast<int>(detail::menu_length());

}  // namespace dorvan
