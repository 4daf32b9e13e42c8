/*
 * Fetches an option's value from the scanner, checks it and words the refusal. The take_number
 * overloads share one template, take, which parses the text and, on failure, builds the reason
 * from the unit and the range for bad_value_error.
 */
#include "cli/option_values.h"

#include <charconv>

#include "cli/number_text.h"
#include "text/shown_bytes.h"

namespace dorvan {
namespace {

std::string number_text(int v) { return std::to_string(v); }
std::string number_text(uint64_t v) { return std::to_string(v); }

// The shortest text that reads back as `v`, without an exponent: 0.001,
// 1000000.
std::string number_text(double v) {
    // Without an exponent a very large or very small double runs to more than 300 characters,
    // hence the size.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

// T is deduced from low, high and out together, so the three must have the same type; that type
// then picks the parse_number and number_text overloads.
template <typename T>
bool take(arg_scanner& sc, std::string_view unit, T low, T high, T& out, std::string& error) {
    std::string v;
    if (!sc.value(v, error)) return false;
    if (parse_number(v, low, high, out)) return true;
    std::string why(unit);
    if (!why.empty()) why += ", ";
    why += number_text(low) + " to " + number_text(high);
    error = bad_value_error(sc.name(), v, why);
    return false;
}

}  // namespace

std::string bad_value_error(std::string_view name, std::string_view value, std::string_view why) {
    std::string e = "bad value for ";
    // Only name and value are escaped; why goes in as it stands.
    e.append(shown_bytes(name)).append(": '").append(shown_bytes(value)).append("' (").append(why).append(")");
    return e;
}

bool take_text(arg_scanner& sc, std::string& out, std::string_view what, std::string& error) {
    std::string v;
    if (!sc.value(v, error)) return false;
    // An option given as "--log=" has a value, but an empty one, so it passes sc.value and is
    // caught here.
    if (v.empty()) {
        error = "option " + sc.name() + " needs ";
        error.append(what);
        return false;
    }
    out = std::move(v);
    return true;
}

bool take_number(arg_scanner& sc, std::string_view unit, int low, int high, int& out, std::string& error) {
    return take(sc, unit, low, high, out, error);
}

bool take_number(arg_scanner& sc, std::string_view unit, uint64_t low, uint64_t high, uint64_t& out,
                 std::string& error) {
    return take(sc, unit, low, high, out, error);
}

bool take_number(arg_scanner& sc, std::string_view unit, double low, double high, double& out, std::string& error) {
    return take(sc, unit, low, high, out, error);
}

}  // namespace dorvan
