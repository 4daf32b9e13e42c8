#pragma once
// Names for parameterised test cases built from their data, so a failing
// case can be run again by the name it was reported under. gtest takes only
// letters, digits and underscores in a name: everything else is spelled out.
//
//   INSTANTIATE_TEST_SUITE_P(Cases, Scan, ::testing::Values(...),
//                            [](const auto& info) { return test_names::text_name(info.param.text); });
#include <cstdio>
#include <string>
#include <string_view>

namespace dorvan::test_names {

// One character as a name piece: a letter or digit as it is, a few common
// punctuation marks and white space by name, any other byte as xNN.
inline std::string char_name(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
    switch (c) {
        case ',': return "_";
        case ' ': return "Sp";
        case '\t': return "Tab";
        case '\n': return "Lf";
        case '\0': return "Nul";
        case '[': return "Open";
        case ']': return "Close";
        case '+': return "Plus";
        case '-': return "Minus";
        default: break;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "x%02X", byte);
    return hex;
}

// A text as a name: each character as char_name spells it.
inline std::string text_name(std::string_view text) {
    std::string name;
    for (char c : text) name += char_name(c);
    return name.empty() ? std::string("Empty") : name;
}

// A 16-bit word as four hexadecimal digits.
inline std::string word_name(unsigned word) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", word & 0xFFFFu);
    return hex;
}

}  // namespace dorvan::test_names
