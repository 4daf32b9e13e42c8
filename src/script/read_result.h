#pragma once
// What one read of one item gave: its rendering and value when a fresh value
// came, the messages the link and the readers reported on the way, and the
// time the read ended.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "script/read_item.h"

namespace dorvan {

// A moment of the wall clock as local time.
struct local_time {
    std::tm tm{};            // broken down in the local time zone
    int millis = 0;          // 0 to 999
    long utc_offset_s = 0;   // seconds east of UTC
};

struct read_result {
    const read_item* what = nullptr;
    bool ok = false;                    // a fresh value was read
    uint16_t raw = 0;                   // the word read; meaningful only when ok
    std::vector<std::string> messages;  // the failure, or warnings on an ok read
    local_time time;
};

}  // namespace dorvan
