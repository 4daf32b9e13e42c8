#pragma once
// What one read of one item gave: its rendering and value when a fresh value
// came, the messages the link and the readers reported on the way, and the
// time the read ended.
#include <cstdint>
#include <string>
#include <vector>

#include "clock/local_time.h"
#include "script/read_item.h"

namespace dorvan {

struct read_result {
    const read_item* what = nullptr;
    bool ok = false;                    // a fresh value was read
    uint16_t raw = 0;                   // the word read; meaningful only when ok
    std::vector<std::string> messages;  // the failure, or warnings on an ok read
    local_time time;
};

}  // namespace dorvan
