#pragma once
// Rendering an item's value into its display string by its format letter:
//  A  "[%6.2f]" of data / 255.0 * 15.25      K  "[%5.2f]" of data / 1023.0 * 5.0
//  B  bit set "[ON ", clear "[OFF"           U  bit set "[OFF", clear "[ON "
//  F  bit set "[ X ] ", clear "[   ] "       C  "[ %03u]" of the high byte
//  P  named state of (data >> 1) & 0x0F      R and any other  "[%06d]" of (int16_t)data
// Scaled values are rounded to single precision before printing. A bitpos of
// 16 or more tests no bit: the bit reads as clear.
#include "display/data_item.h"

namespace dorvan {

void format_data(data_item& item);

}  // namespace dorvan
