#pragma once
// The command being sent and the reply last collected.
#include <cstdint>

namespace dorvan {

constexpr int txbuff_size = 15;
constexpr int rxbuff_size = 31;  // 30 reply characters and a NUL that always stays

struct link_buffers {
    char txbuff[txbuff_size] = {};
    char rxbuff[rxbuff_size] = {};
    int16_t rx_index = 0;  // characters stored by the last collection
};

}  // namespace dorvan
