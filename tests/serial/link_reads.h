#pragma once
// Values read through a real port with the console's own exchange, for the
// tests of real ports. The only place these tests call the exchange.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "serial/exchange.h"
#include "serial/serial_link.h"
#include "serial/serial_port.h"

namespace dorvan::testing {

// Keeps the messages of the link instead of showing them.
struct kept_messages final : link_messages {
    std::vector<std::string> shown;
    void display_err_msg(const char* msg) override { shown.emplace_back(msg); }
};

// The HC11 word at `address`, or nullopt when the exchange failed or its
// reply held no word.
inline std::optional<uint16_t> read_hc11_word(serial_port& port, uint16_t address) {
    kept_messages messages;
    serial_link link(port, messages);
    char command[txbuff_size];
    std::snprintf(command, sizeof command, "a%04x\r", address);
    const exchange_reply reply = exchange(link, command, line_breaks::dropped);
    if (!reply.ok()) return std::nullopt;
    unsigned int v = 0;
    if (std::sscanf(reply.text.c_str(), "%04x", &v) != 1) return std::nullopt;
    return static_cast<uint16_t>(v);
}

// Programs the line as a screen load does.
inline void program_line_as_a_screen_load(serial_port& port) {
    kept_messages messages;
    serial_link link(port, messages);
    init_uart(link);
    flushcom(link);
}

}  // namespace dorvan::testing
