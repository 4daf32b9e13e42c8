#pragma once
// The serial link over the test seams, below the shell: a scripted far end,
// a pacer that waits no time and records its counts, and the link's messages
// kept in the order they came. For the tests of the exchange and of the
// device layer; the shell's tests, which see the messages in the slot, use
// test_session.h.
#include <string>
#include <vector>

#include "serial/link_messages.h"
#include "serial/serial_link.h"
#include "support/recording_pacer.h"
#include "support/scripted_port.h"

namespace dorvan::testing {

class message_recorder final : public link_messages {
public:
    std::vector<std::string> shown;
    void display_err_msg(const char* msg) override { shown.emplace_back(msg); }
};

struct link_rig {
    scripted_port port;
    recording_pacer pace;
    message_recorder messages;
    serial_link link_{port, messages};

    serial_link& link() { return link_; }
    const serial_link& link() const { return link_; }
    const std::vector<std::string>& shown() const { return messages.shown; }
};

}  // namespace dorvan::testing
