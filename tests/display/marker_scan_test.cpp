/*
 * Checks scan_marker, which reads "[loc,address,format,bit" from the start of a text, stops at the
 * first element that does not fit and returns how many did. Elements that were not reached keep
 * the values passed in, so each test starts from the same known set. One table covers values and
 * counts, a second the length consumed, and a randomised test compares all of it with sscanf.
 */
#include "display/marker_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "support/case_name.h"

namespace dorvan {
namespace {

// What the values hold before each scan. The four differ from the values in the table's markers,
// so an expected 0x0BCD, 'K' or 9 means that the element was left alone.
const marker_values previous{'T', 0x0BCD, 'K', 9};

// One row: the text, the number of elements that fit, and all four values afterwards, the kept
// ones included.
struct scan_case {
    const char* text;
    int count;
    marker_values expected;
};

class ScanMarker : public testing::TestWithParam<scan_case> {};

TEST_P(ScanMarker, TakesWhatFitsAndKeepsTheRest) {
    const scan_case& c = GetParam();
    // Works on a copy, because the scan writes into the values it is given.
    marker_values values = previous;
    EXPECT_EQ(scan_marker(c.text, values), c.count);
    EXPECT_EQ(values.loc, c.expected.loc);
    EXPECT_EQ(values.address, c.expected.address);
    EXPECT_EQ(values.disp_format, c.expected.disp_format);
    EXPECT_EQ(values.bitpos, c.expected.bitpos);
}

// The address takes at most four characters, sign and prefix included. "12345" gives 0x1234 and
// the scan then meets '5' where a comma must be, so the count is 2. "+FFFF" gives 0x0FFF for the
// same reason. Signed results are cut to 16 bits: -10 in hex is 0xFFF0, and bit number 65537
// becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Elements, ScanMarker,
    testing::Values(
        scan_case{"[H,0100,A,0]", 4, {'H', 0x0100, 'A', 0}},
        scan_case{"[X,0,R,0]", 4, {'X', 0x0000, 'R', 0}},
        scan_case{"[H,00fF,a,15]", 4, {'H', 0x00FF, 'a', 15}},
        scan_case{"[H,0104,B]", 3, {'H', 0x0104, 'B', 9}},                // no bit number
        scan_case{"[H,12345,A,3]", 2, {'H', 0x1234, 'K', 9}},             // four digits at most
        scan_case{"[ENTER]", 1, {'E', 0x0BCD, 'K', 9}},                   // label text
        scan_case{"[ H,0100,A,0]", 1, {' ', 0x0BCD, 'K', 9}},             // blank becomes loc
        scan_case{"[H, 100,A,2]", 4, {'H', 0x0100, 'A', 2}},              // blank skipped
        scan_case{"[H,\t\n 7,A,\t 2]", 4, {'H', 0x0007, 'A', 2}},         // any white space
        scan_case{"[[", 1, {'[', 0x0BCD, 'K', 9}},
        scan_case{"[", 0, {'T', 0x0BCD, 'K', 9}},
        scan_case{"[\n", 1, {'\n', 0x0BCD, 'K', 9}},                      // %c takes a line end
        scan_case{"[H ,0100,A,0]", 1, {'H', 0x0BCD, 'K', 9}},             // comma must follow
        scan_case{"[H,0100 ,A,0]", 2, {'H', 0x0100, 'K', 9}},
        scan_case{"[H,0100,A, -1]", 4, {'H', 0x0100, 'A', 0xFFFF}},       // two's complement
        scan_case{"[H,0100,A,+12]", 4, {'H', 0x0100, 'A', 12}},
        scan_case{"[H,0100,A,65537]", 4, {'H', 0x0100, 'A', 1}},          // modulo 2^16
        scan_case{"[H,0100,A,99999999999999999999]", 4, {'H', 0x0100, 'A', 0xFFFF}},
        scan_case{"[H,0100,A,-]", 3, {'H', 0x0100, 'A', 9}},
        scan_case{"[H,0100,A,x]", 3, {'H', 0x0100, 'A', 9}},
        scan_case{"[H,-1,A,0]", 4, {'H', 0xFFFF, 'A', 0}},
        scan_case{"[H,-10,A,0]", 4, {'H', 0xFFF0, 'A', 0}},
        scan_case{"[H,+FFF,A,0]", 4, {'H', 0x0FFF, 'A', 0}},
        scan_case{"[H,+FFFF,A,0]", 2, {'H', 0x0FFF, 'K', 9}},             // sign counts in the four
        scan_case{"[H,0x1F,A,0]", 4, {'H', 0x001F, 'A', 0}},
        scan_case{"[H,0X1fA,A,0]", 2, {'H', 0x001F, 'K', 9}},             // prefix counts too
        scan_case{"[H,-0x1,A,0]", 4, {'H', 0xFFFF, 'A', 0}},
        scan_case{"[H,0x,A,0]", 4, {'H', 0x0000, 'A', 0}},                // "0x" alone is 0
        scan_case{"[H,0xg,A,0]", 2, {'H', 0x0000, 'K', 9}},
        scan_case{"[H,x1,A,0]", 1, {'H', 0x0BCD, 'K', 9}},
        scan_case{"[H,-,A,0]", 1, {'H', 0x0BCD, 'K', 9}},
        scan_case{"[H,,A,0]", 1, {'H', 0x0BCD, 'K', 9}},
        scan_case{"[H,G,A,0]", 1, {'H', 0x0BCD, 'K', 9}},
        scan_case{"[H,0100,", 2, {'H', 0x0100, 'K', 9}},
        scan_case{"[H,0100,A,", 3, {'H', 0x0100, 'A', 9}},
        scan_case{"[H,0100,,,5]", 4, {'H', 0x0100, ',', 5}},              // %c takes a comma
        scan_case{"x[H,0100,A,0]", 0, {'T', 0x0BCD, 'K', 9}}),
    [](const auto& info) { return test_names::text_name(info.param.text); });

// A marker-like text: each element is a plausible variant, a wrong
// character or missing, so scans stop at every element.
std::string random_marker(std::mt19937& rng) {
    // Holds no NUL, so the c_str() given to sscanf covers the same text as the string given to
    // scan_marker.
    const std::string any = "[],HTXhA0123456789aAbcdEfFgxX+- \t\n";
    // The empty string is listed twice here and in the next two arrays to make it likelier. The
    // pick() calls below carry the array sizes as plain numbers and have to change with them.
    const char* const spaces[] = {"", "", " ", "\t", " \n "};
    const char* const signs[] = {"", "", "+", "-", "--"};
    const char* const prefixes[] = {"", "", "0", "0x", "0X", "x"};
    const std::string hex = "0123456789abcdefABCDEFg";
    // A number from 0 to n - 1, usable directly as an index.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Up to "most" characters drawn from the given set, possibly none, which is how an element
    // comes to be missing.
    auto some = [&](const std::string& from, int most) {
        std::string out;
        for (int n = pick(most + 1); n > 0; --n) out += from[pick(static_cast<int>(from.size()))];
        return out;
    };
    // Seven times in eight a real comma; otherwise nothing or one arbitrary character, so that
    // some scans break off at a separator.
    auto comma = [&]() { return pick(8) == 0 ? some(any, 1) : std::string(","); };
    std::string text = "[";
    text += some(any, 1) + comma();
    text += std::string(spaces[pick(5)]) + signs[pick(5)] + prefixes[pick(6)] + some(hex, 6);
    text += comma() + some(any, 1) + comma();
    text += std::string(spaces[pick(5)]) + signs[pick(5)] + some("0123456789", 4);
    // The tail may extend the bit number: "1234" followed by '5' makes five digits, which the
    // caller filters out.
    text += some(any, 2);
    return text;
}

// The scanner agrees with the C library's sscanf on the same format. The
// decimal numbers stay within four digits, where sscanf's %d is defined.
struct used_case {
    const char* text;
    int count;
    std::size_t used;
};

// How much of the text the scan took: up to the end of the last element
// that fitted, never a blank or sign of one that did not.
TEST(ScanMarkerUsed, EndsAfterTheLastElementThatFitted) {
    // The closing bracket is not part of what is taken: "[H,0100,A,0]" has 12 characters and 11
    // are used. In "[H,0100,A, -" the blank and the sign are given back as no digit follows, which
    // leaves the 9 characters up to 'A'.
    const used_case cases[] = {
        {"[H,0100,A,0]", 4, 11},  {"[H,0100,A,0", 4, 11},   {"[H,0100,A,12 x", 4, 12},
        {"[H,0100,A", 3, 9},      {"[H,0100,A,", 3, 9},     {"[H,0100,A, -", 3, 9},
        {"[H,0100", 2, 7},        {"[H,0100,", 2, 7},       {"[H,12345,A,3]", 2, 7},
        {"[H, 100", 2, 7},        {"[H", 1, 2},             {"[H,", 1, 2},
        {"[H, ", 1, 2},           {"[", 0, 0},              {"x", 0, 0},
    };
    for (const used_case& c : cases) {
        marker_values values = previous;
        // A start value that no case expects, so the scan must set the length even when nothing
        // fitted and 0 is the answer.
        std::size_t used = 99;
        EXPECT_EQ(scan_marker(c.text, values, used), c.count) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

TEST(ScanMarkerDifferential, AgreesWithSscanf) {
    // The fixed seed repeats the same texts from run to run with the same standard library.
    std::mt19937 rng(12345);
    int compared = 0;
    while (compared < 100000) {
        const std::string text = random_marker(rng);
        // Skips any text with more than four decimal digits in a row, wherever they stand. Skipped
        // texts do not count, so the loop still compares 100000.
        bool long_run = false;
        for (int run = 0; char c : text) {
            run = (c >= '0' && c <= '9') ? run + 1 : 0;
            long_run = long_run || run > 4;
        }
        if (long_run) continue;

        // sscanf starts from the same values as scan_marker, so elements that neither reaches
        // compare equal only if scan_marker left them alone.
        char loc = previous.loc;
        unsigned address = previous.address;
        char format = previous.disp_format;
        int bitpos = previous.bitpos;
        int expected = std::sscanf(text.c_str(), "[%c,%4x,%c,%d", &loc, &address, &format, &bitpos);
        // sscanf reports EOF when the text ends before the first value, as for "[" alone;
        // scan_marker returns 0 there.
        if (expected == EOF) expected = 0;

        // The whole marker's length, as %n gives it after the fourth value.
        int whole = -1;
        {
            char l;
            unsigned a;
            char f;
            int b;
            // %n is not counted in sscanf's result, so 4 still means a complete marker. The values
            // go to throwaway variables; only the length is wanted.
            if (std::sscanf(text.c_str(), "[%c,%4x,%c,%d%n", &l, &a, &f, &b, &whole) != 4) whole = -1;
        }

        marker_values values = previous;
        std::size_t used = 0;
        ASSERT_EQ(scan_marker(text, values, used), expected) << "text \"" << text << "\"";
        // A partial match never reaches %n, so there is no length from sscanf to compare; the
        // table in the test above covers those.
        if (expected == 4) {
            ASSERT_EQ(static_cast<int>(used), whole) << text;
        }
        ASSERT_EQ(values.loc, loc) << text;
        // sscanf stores into an unsigned int: "-1" gives all bits set there, and only the low 16
        // are comparable with the address.
        ASSERT_EQ(values.address, static_cast<uint16_t>(address)) << text;
        ASSERT_EQ(values.disp_format, format) << text;
        ASSERT_EQ(values.bitpos, static_cast<uint16_t>(bitpos)) << text;
        ++compared;
    }
}

}  // namespace
}  // namespace dorvan
