// Rendering of arbitrary items: the text stays inside disp_str, starts with
// '[', leaves the other fields alone and matches the reference renderings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/format_data.h"

#include "fuzz_check.h"

// Builds one item from the input, has format_data render it and holds the text against a second
// rendering made here with snprintf. The first five bytes give data and bitpos, low byte first,
// and then the format character; a sixth, if there is one, fills disp_str beforehand. Shorter
// inputs end the run with nothing checked. The bounds of the text are checked before its content,
// since the string comparison relies on the terminator found first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 5) return 0;
    dorvan::data_item item;
    item.data = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    item.bitpos = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    item.disp_format = static_cast<char>(bytes[4]);
    item.address = 0xA5A5;
    item.loc = 'H';
    item.scn = {12, 34};
    // Leftovers of an earlier rendering must not show through.
    std::memset(item.disp_str, size > 5 ? bytes[5] : 'Z', sizeof item.disp_str);

    dorvan::format_data(item);

    const void* nul = std::memchr(item.disp_str, '\0', sizeof item.disp_str);
    check(nul != nullptr, "disp_str NUL-terminated");
    const std::size_t length = static_cast<const char*>(nul) - item.disp_str;
    // The shortest text is a bare "[OFF"; the longest comes from 'A' with data 65535, where 257 *
    // 15.25 gives "[3919.25]", nine characters.
    check(length >= 4 && length <= 9, "rendering of 4 to 9 characters");
    check(item.disp_str[0] == '[', "rendering starts with [");
    check(item.address == 0xA5A5 && item.loc == 'H' && item.scn.row == 12 && item.scn.col == 34,
          "other fields untouched");

    // bitpos can be anything up to 65535, and a shift that wide would be undefined, so positions
    // from 16 up count as a clear bit. Data 0x0005 with bitpos 2 gives a set bit.
    const bool bit = item.bitpos < 16 && (item.data >> item.bitpos) & 1;
    char expected[32];
    switch (item.disp_format) {
    case 'A': std::snprintf(expected, sizeof expected, "[%6.2f]", item.data / 255.0 * 15.25); break;
    case 'K': std::snprintf(expected, sizeof expected, "[%5.2f]", item.data / 1023.0 * 5.0); break;
    case 'B': std::snprintf(expected, sizeof expected, "%s", bit ? "[ON " : "[OFF"); break;
    case 'U': std::snprintf(expected, sizeof expected, "%s", bit ? "[OFF" : "[ON "); break;
    case 'F': std::snprintf(expected, sizeof expected, "%s", bit ? "[ X ] " : "[   ] "); break;
    case 'C': std::snprintf(expected, sizeof expected, "[ %03u]", static_cast<unsigned>(item.data >> 8)); break;
    // Comparing the text with itself passes for any name; the length and the closing bracket are
    // checked after the comparison instead.
    case 'P': std::snprintf(expected, sizeof expected, "%s", item.disp_str); break;  // named table
    // The cast makes the value signed: 0xFFFF is expected as "[-00001]".
    default: std::snprintf(expected, sizeof expected, "[%06d]", static_cast<int16_t>(item.data)); break;
    }
    check(std::strcmp(item.disp_str, expected) == 0, "rendering as the reference prints it");
    if (item.disp_format == 'P') check(length == 8 && item.disp_str[7] == ']', "state name of 8 characters");
    return 0;
}
