#pragma once
// A serial port for tests. Every character sent is recorded and handed to
// the responder, which queues what the far end answers; receive_char takes
// from that queue and "times out" at once when it is empty.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "serial/serial_port.h"

namespace dorvan::testing {

class scripted_port : public serial_port {
public:
    // Called with each character sent; may append to incoming.
    std::function<void(uint8_t sent, std::deque<uint8_t>& incoming)> responder;

    std::string sent;
    std::deque<uint8_t> incoming;
    int programmed = 0;
    int receive_timeouts = 0;
    int discarded = 0;
    bool transmitter_stuck = false;

    void queue(std::string_view bytes) {
        for (unsigned char c : bytes) incoming.push_back(c);
    }

    // A far end that echoes every character and answers each CR with reply().
    void echo_and_answer(std::function<std::string(const std::string& command)> reply) {
        responder = [reply, line = std::string()](uint8_t c, std::deque<uint8_t>& in) mutable {
            in.push_back(c);
            if (c == '\r') {
                for (unsigned char r : reply(line)) in.push_back(r);
                line.clear();
            } else {
                line.push_back(static_cast<char>(c));
            }
        };
    }

    void program_line() override { ++programmed; }
    bool send_char(uint8_t c) override {
        if (transmitter_stuck) return false;
        sent.push_back(static_cast<char>(c));
        if (responder) responder(c, incoming);
        return true;
    }
    bool receive_char(uint8_t& c) override {
        if (incoming.empty()) {
            ++receive_timeouts;
            return false;
        }
        c = incoming.front();
        incoming.pop_front();
        return true;
    }
    discarded_input discard_pending(int max_chars) override {
        discarded_input thrown;
        for (int i = 0; i < max_chars && !incoming.empty(); ++i) {
            const char c = static_cast<char>(incoming.front());
            thrown.add(&c, 1);
            incoming.pop_front();
            ++discarded;
        }
        return thrown;
    }
};

}  // namespace dorvan::testing
