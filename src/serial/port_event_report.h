#pragma once
// How a port tells its observer of an event: the event as of now, with the
// port's device and deadlines, and what was done to the line: whether its
// settings were programmed and how low latency went.
#include <string>

#include "serial/link_observer.h"
#include "serial/port_settings.h"

namespace dorvan {

// The line as a device server answered it, where it was asked of one.
struct line_as_answered {
    bool confirmed = false;  // known, and the values below hold
    int baud = 9600;
    int data_bits = 8;
    char parity = 'N';
    int stop_bits = 1;
};

inline void report_port_event(link_observer* observer, port_event_kind kind, const std::string& device,
                              const port_settings& settings, bool line_set, low_latency_state low_latency,
                              const std::string& detail, const line_as_answered* answered = nullptr) {
    if (observer == nullptr) return;
    port_event e;
    if (answered != nullptr) {
        e.line_confirmed = answered->confirmed;
        e.baud = answered->baud;
        e.data_bits = answered->data_bits;
        e.parity = answered->parity;
        e.stop_bits = answered->stop_bits;
    }
    e.at = wall_clock::now();
    e.kind = kind;
    e.device = device;
    e.rx_timeout_ms = settings.rx_timeout_ms;
    e.tx_timeout_ms = settings.tx_timeout_ms;
    e.line_set = line_set;
    e.low_latency = low_latency;
    e.detail = detail;
    observer->on_port_event(e);
}

}  // namespace dorvan
