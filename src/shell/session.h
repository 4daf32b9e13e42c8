#pragma once
// One running console: the seams it works through and the state of each
// layer, put together. The command loop and the screen loads take the
// session; everything below them takes only the parts it reads and writes.
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/pacer.h"
#include "device/device_state.h"
#include "display/data_item.h"
#include "serial/serial_port.h"
#include "shell/regions.h"
#include "shell/screen_records.h"

namespace dorvan {

// The custom name is kept as typed, in the locale's encoding: at most 32
// characters (as the prompt promises the operator, who sees characters, not
// bytes) of up to 4 bytes each in UTF-8, and the NUL.
constexpr int input_file_chars = 32;
constexpr int input_file_size = input_file_chars * 4 + 1;

struct screen_flags {
    int8_t fwords_flag = 0;  // 1 while the fault screen is shown
    int8_t custom_flag = 0;  // 1 while the custom screen is shown
};

// The screen choice.
struct shell_data {
    char input_file[input_file_size] = "dash_d.scn";
    char sw_version = 'd';
    // Where a screen file not in the current directory is looked for next.
    std::vector<std::string> screen_dirs;
};

struct session {
    session(console& c, serial_port& p, pacer& w) : con(c), pace(w), messages(c, regions, w), device(p, messages) {}
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    console& con;
    pacer& pace;

    screen_regions regions;
    slot_messages messages;  // the link's failures, shown in the slot
    device_state device;     // the link polled through and the fault words
    item_table items;
    screen_flags flags;
    shell_data shell;
    screen_records records;  // value log and protocol trace, when asked for
    bool coalesce = false;   // each word read once per sweep (device/item_read.h)
};

// How the replies of the current screen store their line breaks: as blanks
// on the fault screen, where the fault words may come one a line.
inline line_breaks reply_line_breaks(const screen_flags& flags) {
    return reply_breaks(flags.fwords_flag != 0, false);
}

}  // namespace dorvan
