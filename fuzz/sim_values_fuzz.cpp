// pcu-sim's values text from arbitrary bytes: no fault; what is taken,
// written back one setting a line, parses to the same settings, and each
// line alone parses as that setting; a refusal names a real line and
// quotes nothing raw.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pcu_values.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

const char* space_name(memory_space s) {
    switch (s) {
        case memory_space::hc11: return "hc11";
        case memory_space::tms: return "tms";
        case memory_space::fword: return "fword";
    }
    return "?";
}

bool same(const value_setting& a, const value_setting& b) {
    return a.space == b.space && a.address == b.address && a.value == b.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > max_values_file_bytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<value_setting> settings;
    std::string error;
    if (!parse_value_text(text, settings, error)) {
        check(error.rfind("line ", 0) == 0, "a refusal names its line");
        const int line = std::atoi(error.c_str() + 5);
        check(line >= 1 && line <= line_count(text), "a refusal names a real line");
        check(printable_message(error), "a refusal quotes a control byte");
        return 0;
    }
    std::string again;
    for (const value_setting& v : settings) {
        check(v.space != memory_space::fword || v.address <= 3, "a fault word beyond 3");
        char line[40];
        std::snprintf(line, sizeof line, "%s %x=0x%04X", space_name(v.space), v.address, v.value);
        value_setting one;
        check(parse_value_setting(line, one, error) && same(one, v), "a setting written back differs");
        again += line;
        again += '\n';
    }
    std::vector<value_setting> back;
    check(parse_value_text(again, back, error), "the settings written back are refused");
    check(back.size() == settings.size(), "settings lost when written back");
    for (size_t i = 0; i < back.size(); ++i) check(same(back[i], settings[i]), "a setting differs written back");
    return 0;
}
