#include "display/format_data.h"

#include <cstdint>
#include <cstdio>

namespace dorvan {
namespace {

void put(data_item& item, const char* text) {
    std::snprintf(item.disp_str, sizeof item.disp_str, "%s", text);
}

// The bit under test; a bitpos past the word tests nothing.
bool bit_set(const data_item& item) {
    if (item.bitpos >= 16) return false;
    return (item.data & (1u << item.bitpos)) != 0;
}

// data / divisor * factor, with the quotient kept in double and only the
// product rounded to single precision: the working value fdata is single
// precision by design. Over every word this prints the same two decimals as
// a double computation would (the format tests check all 65536), so keeping
// the arithmetic as designed costs no result.
float scaled(uint16_t data, double divisor, double factor) {
    const float fdata = static_cast<float>(data);
    return static_cast<float>(static_cast<double>(fdata) / divisor * factor);
}

const char* state_name(unsigned state) {
    static const char* const names[16] = {
        "[Reset ]", "[Park  ]", "[Revers]", "[Neut  ]", "[Drive ]", "[Low 3 ]",
        "[Low 2 ]", "[Low 1 ]", "[Low 0 ]", "[FAULT ]", "[Shift ]", "[UNDEF ]",
        "[UNDEF ]", "[UNDEF ]", "[UNDEF ]", "[UNDEF ]",
    };
    return names[state & 0x0F];
}

}  // namespace

void format_data(data_item& item) {
    char* out = item.disp_str;
    const std::size_t size = sizeof item.disp_str;
    switch (item.disp_format) {
    case 'A':
        std::snprintf(out, size, "[%6.2f]", static_cast<double>(scaled(item.data, 255.0, 15.25)));
        break;
    case 'B':
        put(item, bit_set(item) ? "[ON " : "[OFF");
        break;
    case 'C': {
        const uint16_t cdata = (item.data >> 8) & 0xFF;
        std::snprintf(out, size, "[ %03u]", static_cast<unsigned>(cdata));
        break;
    }
    case 'F':
        put(item, bit_set(item) ? "[ X ] " : "[   ] ");
        break;
    case 'K':
        std::snprintf(out, size, "[%5.2f]", static_cast<double>(scaled(item.data, 1023.0, 5.0)));
        break;
    case 'P':
        put(item, state_name(static_cast<unsigned>(item.data >> 1)));
        break;
    case 'U':
        put(item, bit_set(item) ? "[OFF" : "[ON ");
        break;
    case 'R':
    default:
        std::snprintf(out, size, "[%06d]", static_cast<int>(static_cast<int16_t>(item.data)));
        break;
    }
}

}  // namespace dorvan
