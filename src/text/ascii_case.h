#pragma once
// Case folding of ASCII letters only, for words that are ASCII by
// definition (URL schemes, file names matched as DOS matched them): every
// other byte stays as it is, whatever the locale, so a control byte never
// folds into a ':' or a '/' and a byte of UTF-8 never into another.
#include <cstddef>
#include <string_view>

namespace dorvan {

// 'A' to 'Z' as 'a' to 'z'; any other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a and b are the same but for the case of ASCII letters.
constexpr bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace dorvan
