#pragma once
// The message published for one completed sweep (or one round of
// `dorvan read`): a JSON object
//   {"time": "2026-12-24T21:04:05.123+01:00",   when the sweep completed
//    "screen": "dash_d.scn",                     or null (command-line items)
//    "items": [ item_json, ... ]}                one per item, in table order
// A read that failed in the sweep has "raw" and "value" null. Pure.
#include <cstdint>
#include <string>
#include <vector>

#include "clock/local_time.h"
#include "display/data_item.h"
#include "publish/item_json.h"

namespace dorvan {

struct sweep_entry {
    data_item item;                     // its marker values
    bool ok = false;                    // read in this sweep
    uint16_t raw = 0;                   // the word read, when ok
    const std::string* label = nullptr; // null: not from a screen file
    item_limit limit;                   // the verdict, when limits are in use
};

// `screen` null when the items are not a screen file's.
std::string sweep_message(const local_time& at, const std::string* screen, const std::vector<sweep_entry>& items);

}  // namespace dorvan
