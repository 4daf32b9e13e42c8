/*
 * Renders an item through the table entry its format letter selects.
 */
#include "display/format_data.h"

#include "display/display_formats.h"

namespace dorvan {

void format_data(data_item& item) {
    display_format_of(item.disp_format).render(item);
}

}  // namespace dorvan
