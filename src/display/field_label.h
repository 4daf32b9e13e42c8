#pragma once
// The name of each field as the operator sees it: the label text left of its
// marker on its row, from the end of the previous marker of that row (its
// first ']') or from the row's start. Runs of blanks and bytes that are not
// printable ASCII become one blank; the name is trimmed. A field without
// label text is named "field N" (N counted from 1). Where two names are
// alike, the later ones get " (2)", " (3)", ... so every name is unique.
#include <string>
#include <vector>

#include "display/screen_file.h"

namespace dorvan {

// One name per item of def, in table order.
std::vector<std::string> field_labels(const screen_definition& def);

}  // namespace dorvan
