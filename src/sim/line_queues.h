#pragma once
// The bytes in flight on the simulated line, each with the time it is due:
// what the console wrote, until the PCU has received it, and what the PCU
// sends, until it reaches the console. Pure: the caller gives every time
// (seconds on any clock it keeps) and does the reading and writing; the
// times come from a line_schedule (paced or not, the slow-character fault).
#include <cstddef>
#include <cstdint>
#include <deque>

#include "sim/line_schedule.h"
#include "sim/timed_byte.h"

namespace dorvan {

class line_queues {
public:
    line_queues(double char_time, double extra_per_char) : schedule_(char_time, extra_per_char) {}

    // Bytes read from the console at `read_time`, received one after another.
    void received(const uint8_t* bytes, size_t n, double read_time);
    // Takes the oldest received byte if it is due by `t`.
    bool take_input(double t, timed_byte& out);

    // A byte the PCU may start sending at `ready_time`; it goes after every
    // byte queued before it.
    void send(uint8_t c, double ready_time);
    // Copies the bytes due by `t`, oldest first and at most `max`, into `buf`;
    // they stay queued until drop_output.
    size_t due_output(double t, uint8_t* buf, size_t max) const;
    void drop_output(size_t n);
    // Keeps at most `max` bytes waiting: nobody reads them, the oldest go.
    void trim_output(size_t max);

    // The slow-character delay for the bytes sent from now on.
    void set_extra(double extra_per_char) { schedule_.set_extra(extra_per_char); }
    // A new slow-character delay that holds for the bytes already waiting
    // too: they leave from `t` on at the new pace, so once the fault ends
    // they go at once instead of trickling out behind one another.
    void repace(double extra_per_char, double t);

    // When the oldest byte of each queue is due; infinity when it is empty.
    double next_input() const;
    double next_output() const;
    size_t output_size() const { return output_.size(); }

    // The line is new: nothing in flight.
    void clear();

private:
    line_schedule schedule_;
    std::deque<timed_byte> input_, output_;
};

}  // namespace dorvan
