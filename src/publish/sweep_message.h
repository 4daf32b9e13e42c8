#pragma once
// The message published for one completed sweep (or one round of
// `dorvan read`): a JSON object
//   {"time": "2026-12-24T21:04:05.123+01:00",   when the sweep completed
//    "screen": "dash_d.scn",                     or null (command-line items)
//    "seq": 17,                                  sweeps counted from 1 at start-up
//    "dropped": 0,                               sweeps dropped so far
//    "revision": "F",                            the PCU software revision letter
//    "bench": "rig-3",                           the profile's name, else the host's
//    "items": [ item_json + "message", ... ]}    one per item, in table order
// A read that failed in the sweep has "raw" and "value" null and its
// "message" (null when none was given, and for every read that succeeded).
//
// The polling side hands a sweep over as values (a `sweep`, cheap to fill);
// the text is built by the publisher, off the polling thread. Pure.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock/local_time.h"
#include "display/data_item.h"

namespace dorvan {

// What stays the same while the same items are polled: made once per screen
// load (or run) and shared by its sweeps.
struct sweep_names {
    std::optional<std::string> screen;               // none: not one screen file's items
    std::vector<std::optional<std::string>> labels;  // per item, item_labels' text; none: a command-line item
    std::string bench;
    char revision = 0;  // 0: not known
};

struct item_reading {
    data_item item;       // its marker values
    bool ok = false;      // read in this sweep
    uint16_t raw = 0;     // the word read, when ok
    std::string message;  // why a failed read failed; may be empty
};

struct sweep {
    local_time at;
    uint64_t seq = 0;
    std::shared_ptr<const sweep_names> names;  // never null
    std::vector<item_reading> items;
};

// `dropped`: the publisher's count when the text is built.
std::string sweep_message(const sweep& s, uint64_t dropped);

// The bench's name as messages give it: the profile's name, else the host
// name.
std::string bench_name(const std::string& profile);

}  // namespace dorvan
