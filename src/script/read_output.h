#pragma once
// The lines `dorvan read` prints, one per item read. Pure: the tests feed
// results in and read the text back.
//
// Plain, fields separated by a tab, in the same columns on every line:
//   ITEM  VALUE  RENDERING        [LABEL]   H,0100,A,0<TAB>13.80<TAB>[ 13.80]
//   ITEM  -      failed: MESSAGE  [LABEL]   H,0100,A,0<TAB><TAB>failed: Getccom ...
// ITEM is the marker's four values without brackets (address in four
// upper-case hex digits); VALUE is the value as the value log's cell holds
// it (volts with two decimals, 0 or 1, an integer, the state's name), empty
// for a failed read; RENDERING is the text the screen shows in the field,
// or "failed: " and the messages; the label comes only for items of a
// screen file.
//
// JSON Lines, one object per line with these members, always all of them:
//   time      "2025-03-04T10:20:30.123+01:00", local time with milliseconds
//   then the item's members of item_json (publish/item_json.h): key,
//   location, address, format, bit, raw, value, label, unit, result
//   message   the messages of the read joined with "; ", or null
// Texts from screen files are taken as code page 437, as the console shows
// them, and written as UTF-8.
#include <string>

#include "script/read_result.h"

namespace dorvan {

// The messages of a read joined with "; ".
std::string joined_messages(const std::vector<std::string>& messages);

// The rendering, as format_data gives it for the value read.
std::string rendering(const read_result& r);

std::string plain_line(const read_result& r);  // without the line end
std::string json_line(const read_result& r);   // without the line end

}  // namespace dorvan
