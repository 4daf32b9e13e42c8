#pragma once
// The values of options, taken from the scanner with the checks every
// program makes, and the one way a value is refused:
//   "bad value for --rx-timeout: '0' (milliseconds, 1 to 600000)"
//   "option --log needs a directory"           (an empty value)
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/arg_scanner.h"

namespace dorvan {

// "bad value for NAME: 'VALUE' (WHY)", with the name and value escaped as
// outside input (text/shown_bytes.h).
std::string bad_value_error(std::string_view name, std::string_view value, std::string_view why);

// The current option's value, which must not be empty; otherwise false with
// "option NAME needs WHAT".
bool take_text(arg_scanner& sc, std::string& out, std::string_view what, std::string& error);

// The current option's value as a number in [low, high] (cli/number_text.h);
// otherwise false with the bad value, its unit and the range:
// "bad value for NAME: 'VALUE' (UNIT, LOW to HIGH)", or "(LOW to HIGH)" for
// an empty unit. `out` changes only when the number is taken.
bool take_number(arg_scanner& sc, std::string_view unit, int low, int high, int& out, std::string& error);
bool take_number(arg_scanner& sc, std::string_view unit, uint64_t low, uint64_t high, uint64_t& out,
                 std::string& error);
bool take_number(arg_scanner& sc, std::string_view unit, double low, double high, double& out, std::string& error);

}  // namespace dorvan
