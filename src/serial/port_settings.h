#pragma once
// The deadlines every kind of port keeps.
namespace dorvan {

struct port_settings {
    int rx_timeout_ms = 500;        // one character; long against 1.04 ms
    int tx_timeout_ms = 500;        // transmitter wait; also bounds a reconnect try
    int connect_timeout_ms = 3000;  // a network port's first connection, at start
};

}  // namespace dorvan
