#pragma once
// When characters move on the simulated serial line. Times are seconds on
// any clock the caller keeps; nothing here reads one.
//
// Paced, a character takes one character time on the wire (10 bits at 9600
// baud): a byte the console wrote counts as received one character time
// after it was read from the pty, and each byte the PCU sends is handed over
// one character time after it may start and never before the previous one
// has gone, so an echo comes two character times after its character was
// sent. The slow-character fault adds its delay to every byte sent.
// Unpaced and without that delay, everything moves at once.
namespace dorvan {

constexpr double char_time_9600 = 10.0 / 9600.0;

class line_schedule {
public:
    line_schedule(double char_time, double extra_per_char) : char_time_(char_time), extra_(extra_per_char) {}

    void set_extra(double extra_per_char) { extra_ = extra_per_char; }

    // When a byte read from the line at `read_time` has been received.
    double arrival(double read_time) {
        if (char_time_ <= 0) return read_time;
        last_arrival_ = (read_time > last_arrival_ ? read_time : last_arrival_) + char_time_;
        return last_arrival_;
    }

    // When a byte ready to be sent at `ready_time` reaches the other end.
    double departure(double ready_time) {
        const double per_char = char_time_ + extra_;
        if (per_char <= 0) return ready_time;
        last_departure_ = (ready_time > last_departure_ ? ready_time : last_departure_) + per_char;
        return last_departure_;
    }

    // The line is new: nothing in flight.
    void reset() { last_arrival_ = last_departure_ = -1e300; }
    // Bytes still waiting are to be timed again (the pace changed).
    void restart_departures() { last_departure_ = -1e300; }

private:
    double char_time_;
    double extra_;
    double last_arrival_ = -1e300;
    double last_departure_ = -1e300;
};

}  // namespace dorvan
