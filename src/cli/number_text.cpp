#include "cli/number_text.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace dorvan {
namespace {

template <typename T>
bool parse_in_range(std::string_view text, T low, T high, T& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    T v{};
    // from_chars takes no blanks, no '+' and (in this format) no
    // hexadecimal; it says when the value is beyond the type.
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last) return false;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(v)) return false;
        if (v == 0) v = 0;  // "-0" is 0
    }
    if (!(v >= low && v <= high)) return false;
    out = v;
    return true;
}

}  // namespace

bool parse_number(std::string_view text, int low, int high, int& out) {
    return parse_in_range(text, low, high, out);
}

bool parse_number(std::string_view text, uint64_t low, uint64_t high, uint64_t& out) {
    return parse_in_range(text, low, high, out);
}

bool parse_number(std::string_view text, double low, double high, double& out) {
    return parse_in_range(text, low, high, out);
}

}  // namespace dorvan
