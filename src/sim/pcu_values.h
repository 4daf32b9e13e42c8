#pragma once
// Pinned values of the simulated PCU: one setting per line, as given on the
// command line or in a values file:
//
//   hc11 0104=00ff     HC11 word at 0x0104 reads 0x00ff
//   tms 0012=0200      TMS320 word at 0x0012 reads 0x0200
//   fword 1=8000       fault word 1 reads 0x8000
//
// Addresses and values are hexadecimal (1 to 4 digits, an optional 0x), the
// fault-word index is 0 to 3. Blanks around the parts are allowed; '#' starts
// a comment that runs to the end of the line; blank lines are skipped.
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorvan {

enum class memory_space { hc11, tms, fword };

struct value_setting {
    memory_space space = memory_space::hc11;
    uint16_t address = 0;  // fault-word index for memory_space::fword
    uint16_t value = 0;
};

// One setting. False with a reason in `error` when the text is not one.
bool parse_value_setting(std::string_view text, value_setting& out, std::string& error);

// Every line of a values text; comment and blank lines give nothing. False
// with "line N: reason" in `error` at the first bad line (`out` then holds
// the settings before it).
bool parse_value_text(std::string_view text, std::vector<value_setting>& out, std::string& error);

// The largest values file taken.
constexpr std::size_t max_values_file_bytes = std::size_t{1} << 20;

// Reads and parses a values file (a regular file of at most
// max_values_file_bytes, read as infile/whole_file.h says); the error names
// the file.
bool read_value_file(const std::string& path, std::vector<value_setting>& out, std::string& error);

}  // namespace dorvan
