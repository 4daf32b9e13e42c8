#pragma once
// Rendering an item's value into its display string by its format letter,
// as the table of display formats (display/display_formats.h) says; any
// other letter renders as R.
#include "display/data_item.h"

namespace dorvan {

void format_data(data_item& item);

}  // namespace dorvan
