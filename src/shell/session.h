#pragma once
// The program-wide data of one running console, and the seams it works
// through. Every operation of the program takes the session; every test
// builds a fresh one.
#include <cstdint>

#include "display/data_item.h"
#include "serial/link_buffers.h"
#include "serial/serial_port.h"
#include "shell/console.h"
#include "shell/pacer.h"

namespace dorvan {

constexpr int input_file_size = 33;  // 32 characters and the NUL

struct screen_regions {
    int8_t err_msg_row = 0;  // error-message slot: row and first column
    int8_t err_msg_col = 0;
    int8_t diag_row = 0;     // first of the three rows of the diagnostic area
};

struct screen_flags {
    int8_t fwords_flag = 0;  // 1 while the fault screen is shown
    int8_t custom_flag = 0;  // 1 while the custom screen is shown
    int8_t test_flag = 0;    // 1 while the communications self-test runs
};

struct shell_data {
    char input_file[input_file_size] = "dash_d.scn";
    char sw_version = 'd';
    char offwego = 0;
    int16_t fw_index = 0;
    uint16_t fwords[4] = {};
};

struct session {
    session(console& c, serial_port& p, pacer& w) : con(c), port(p), pace(w) {}

    console& con;
    serial_port& port;
    pacer& pace;

    item_table items;
    screen_regions regions;
    link_buffers link;
    screen_flags flags;
    shell_data shell;
};

}  // namespace dorvan
