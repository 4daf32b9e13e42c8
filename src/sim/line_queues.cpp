/*
 * Holds one queue of timed bytes for each direction, with due times given by schedule_ as bytes
 * are queued. Output leaves in two steps: due_output copies without removing, then drop_output
 * removes as many as the caller says.
 */
#include "sim/line_queues.h"

#include <limits>

namespace dorvan {

void line_queues::received(const uint8_t* bytes, size_t n, double read_time) {
    for (size_t i = 0; i < n; ++i) input_.push_back({schedule_.arrival(read_time), bytes[i]});
}

bool line_queues::take_input(double t, timed_byte& out) {
    if (input_.empty() || input_.front().at > t) return false;
    out = input_.front();
    input_.pop_front();
    return true;
}

void line_queues::send(uint8_t c, double ready_time) { output_.push_back({schedule_.departure(ready_time), c}); }

size_t line_queues::due_output(double t, uint8_t* buf, size_t max) const {
    size_t n = 0;
    while (n < output_.size() && n < max && output_[n].at <= t) {
        buf[n] = output_[n].c;
        ++n;
    }
    return n;
}

void line_queues::drop_output(size_t n) {
    // A count beyond the queue's length empties it.
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(n < output_.size() ? n : output_.size()));
}

void line_queues::trim_output(size_t max) {
    while (output_.size() > max) output_.pop_front();
}

// The new delay and the restart must precede the loop, or the first byte would still queue behind
// the old last departure. At 0.1 s per character in all and t = 5, three waiting bytes become due
// at 5.1, 5.2 and 5.3.
void line_queues::repace(double extra_per_char, double t) {
    schedule_.set_extra(extra_per_char);
    schedule_.restart_departures();
    for (timed_byte& b : output_) b.at = schedule_.departure(t);
}

double line_queues::next_input() const {
    return input_.empty() ? std::numeric_limits<double>::infinity() : input_.front().at;
}

double line_queues::next_output() const {
    return output_.empty() ? std::numeric_limits<double>::infinity() : output_.front().at;
}

void line_queues::clear() {
    input_.clear();
    output_.clear();
    schedule_.reset();
}

}  // namespace dorvan
