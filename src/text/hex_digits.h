#pragma once
// Hexadecimal digits, one reader for every part that parses them: screen
// file markers, identities in value-log headers, escaped bytes in traces,
// and the simulated monitor's commands.
namespace dorvan {

// The digit's value 0 to 15, either case; -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace dorvan
