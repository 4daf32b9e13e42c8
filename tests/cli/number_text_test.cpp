// Numbers read whole from option values.
#include "cli/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace dorvan {
namespace {

// One text with the range it is read against; both ends belong to the range, as the cases at
// 600000 and 1000 show.
template <typename T>
struct number_case {
    const char* text;
    T low, high;
    bool taken;
    T value;  // when taken
};

// Each case starts from a marker in `out`: a refused text leaves it there.
template <typename T>
void check(const number_case<T>& c, T marker) {
    // Catches a parser that stores the number before checking the range or the rest of the text.
    T out = marker;
    EXPECT_EQ(parse_number(c.text, c.low, c.high, out), c.taken) << "'" << c.text << "'";
    EXPECT_EQ(out, c.taken ? c.value : marker) << "'" << c.text << "'";
}

TEST(NumberText, Integers) {
    // 2147483648 is one more than the upper end of a 32-bit int, so it must fail in the conversion
    // itself and not wrap round to a negative number.
    const number_case<int> cases[] = {
        {"0", 0, 10, true, 0},
        {"600000", 1, 600'000, true, 600'000},
        {"1", 1, 600'000, true, 1},
        {"-3", -5, 5, true, -3},
        {"0", 1, 600'000, false, 0},        // below the range
        {"600001", 1, 600'000, false, 0},   // above it
        {"-1", 0, 10, false, 0},
        {"", 0, 10, false, 0},
        {"12ms", 0, 100, false, 0},         // text after the number
        {"5 ", 0, 10, false, 0},
        {" 5", 0, 10, false, 0},
        {"+5", 0, 10, false, 0},
        {"0x10", 0, 100, false, 0},
        {"1e3", 0, 10'000, false, 0},       // an integer has no exponent
        {"2.5", 0, 10, false, 0},           // nor a fraction
        {"2147483648", 0, 2'147'483'647, false, 0},  // beyond int
        {"99999999999999999999", 0, 2'147'483'647, false, 0},
    };
    // 77 is not an expected value in these tables, so an untouched `out` cannot pass for a parsed
    // one.
    for (const auto& c : cases) check(c, 77);
}

TEST(NumberText, UnsignedIntegers) {
    // A minus sign is refused even for "-0", although the decimal cases take that text.
    const number_case<uint64_t> cases[] = {
        {"0", 0, 1'000'000'000, true, 0},
        {"1000000000", 0, 1'000'000'000, true, 1'000'000'000},
        {"4294967295", 1, 4'294'967'295u, true, 4'294'967'295u},
        {"18446744073709551615", 0, UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", 0, UINT64_MAX, false, 0},  // beyond the type
        {"4294967296", 1, 4'294'967'295u, false, 0},
        {"-1", 0, 10, false, 0},
        {"-0", 0, 10, false, 0},
        {"lots", 0, 10, false, 0},
    };
    // The marker is written as uint64_t because the template deduces T from both arguments, and a
    // plain 77 would make them disagree.
    for (const auto& c : cases) check(c, uint64_t{77});
}

TEST(NumberText, Decimals) {
    // NaN compares false with both ends, so a check for "below low or above high" would let it
    // through; it is tried with a narrow and a very wide range. "1e-300" fits a double and is
    // refused for its range, unlike "1e400".
    const number_case<double> cases[] = {
        {"0.5", 0, 1e6, true, 0.5},
        {"2.", 0, 1e6, true, 2.0},
        {".5", 0, 1e6, true, 0.5},
        {"1e-3", 0.001, 1000, true, 0.001},
        {"1000", 0.001, 1000, true, 1000},
        {"1000000", 0, 1e6, true, 1e6},
        {"-0", 0, 1e6, true, 0.0},
        {"0.0009", 0.001, 1000, false, 0},
        {"1000.0001", 0.001, 1000, false, 0},
        {"-1", 0, 1e6, false, 0},
        {"inf", 0, 1e6, false, 0},
        {"infinity", -1e308, 1e308, false, 0},
        {"-inf", -1e308, 1e308, false, 0},
        {"nan", 0, 1e6, false, 0},
        {"nan", -1e308, 1e308, false, 0},
        {"1e400", 0, 1e308, false, 0},    // beyond the type
        {"1e-300", 0.001, 1000, false, 0},
        {"", 0, 1e6, false, 0},
        {"soon", 0, 1e6, false, 0},
        {"0.5s", 0, 1e6, false, 0},
        {" 1", 0, 1e6, false, 0},
        {"+1", 0, 1e6, false, 0},
        {"0x1p3", 0, 1e6, false, 0},      // hexadecimal
        {"1,5", 0, 1e6, false, 0},
    };
    for (const auto& c : cases) check(c, 77.0);
    // "-0" is plain 0, not a negative zero.
    double out = 1;
    // The table cannot show this, because -0.0 == 0.0 holds and EXPECT_EQ would accept either; the
    // sign bit tells them apart.
    ASSERT_TRUE(parse_number("-0", 0.0, 1.0, out));
    EXPECT_FALSE(std::signbit(out));
}

}  // namespace
}  // namespace dorvan
