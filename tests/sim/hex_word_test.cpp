/*
 * Checks parse_hex_word against a table of accepted and rejected texts, including the characters
 * next to the digit and letter ranges: '/' and ':' around 0 to 9, '@' before 'A', '`' before 'a'.
 */
#include "sim/hex_word.h"

#include <gtest/gtest.h>

namespace dorvan {
namespace {

TEST(HexWord, ReadsOneToFourDigitsOfEitherCaseAndNothingElse) {
    const struct {
        const char* text;
        bool ok;
        uint16_t value;
    } cases[] = {
        {"0", true, 0x0000},     {"f", true, 0x000f},     {"F", true, 0x000f},      {"104", true, 0x0104},
        {"00ff", true, 0x00ff},  {"FfFf", true, 0xffff},  {"aB9c", true, 0xab9c},    {"", false, 0},
        {"12345", false, 0},     {"0x12", false, 0},      {" 12", false, 0},         {"12 ", false, 0},
        {"-1", false, 0},        {"+1", false, 0},        {"g", false, 0},           {"1G", false, 0},
        {"0@", false, 0},        {"0`", false, 0},        {"0/", false, 0},          {"0:", false, 0},
    };
    for (const auto& c : cases) {
        // A marker no row expects as a value: after a rejected text it must still be there.
        uint16_t v = 0x5a5a;
        EXPECT_EQ(parse_hex_word(c.text, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : 0x5a5a) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace dorvan
