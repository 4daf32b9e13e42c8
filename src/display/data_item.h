#pragma once
// The item table: one data_item per field marker of the current screen.
#include <array>
#include <cstdint>

namespace dorvan {

// A screen position, 1-based. Values are kept within int8_t by saturation,
// never by wrapping, so a far-off marker cannot land on a wrong row.
struct scn_map {
    int8_t row = 0;
    int8_t col = 0;
};

// The longest rendering is the 9-character A text of values of 1000.00 and
// more ("[3919.25]"); one more byte holds its NUL.
constexpr int disp_str_size = 10;

// One displayed value.
struct data_item {
    uint16_t address = 0;    // H: HC11 address, T: TMS320 address, X: fault-word index
    uint16_t data = 0;       // value last read; 0 after loading
    uint16_t bitpos = 0;     // bit tested by the B, F and U formats
    char disp_str[disp_str_size] = "INVALID ";
    char loc = 0;            // data location letter: 'H', 'T' or 'X'
    char disp_format = 0;    // display format letter
    scn_map scn;             // position of the marker's '['
};

constexpr int max_data_items = 57;

// The table and its count. Entries from num_data_items on belong to no screen.
struct item_table {
    std::array<data_item, max_data_items> di{};
    int8_t num_data_items = 0;
};

}  // namespace dorvan
