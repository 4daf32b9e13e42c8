#pragma once
// What the link to the PCU reports as it happens, for a protocol trace: one
// record per command and reply, and the port's own events. The exchange
// fills an exchange_record as it goes and hands it to the observer once the
// exchange has ended, having told it first that one has begun; the port
// reports when it is opened, lost and opened again (also in the middle of an
// exchange). An observer only looks: it never calls back into the link, and
// what it does with a record (a file that cannot be written) is its own
// business, never the exchange's.
#include "serial/link_records.h"

namespace dorvan {

class link_observer {
public:
    virtual ~link_observer() = default;
    // An exchange begins; its record follows with on_exchange.
    virtual void on_exchange_started() {}
    virtual void on_exchange(const exchange_record& record) = 0;
    virtual void on_port_event(const port_event& event) = 0;
};

}  // namespace dorvan
