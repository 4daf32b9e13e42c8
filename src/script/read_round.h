#pragma once
// Reading items for a script, round after round, through the console's own
// exchange and readers: the same commands, time-outs and checks.
//
// Per round every item is read once, in order, with peek_item:
//  - H and T items with line breaks in the replies dropped (as on the
//    dashboard);
//  - X items from one peek_fwords per round, done before the first X item
//    of the round, line breaks stored as blanks (as on the fault screen,
//    where the fault words may come one a line);
//  - an item of any other location fails as the console reports it.
// A read is ok only when its reader took a fresh value in this read: a
// failed read never carries a value, and in particular never the value of
// an earlier round. A TMS320 read whose hand-over was not answered "OK?"
// fails too, as its value may be another address's. What the link and the
// readers report on the way is kept with the result. Each result goes to
// the sink as soon as it is read.
//
// With plan.coalesce, items that read the same word (the same location and
// address) are read once per round: the later ones take the first one's
// result and messages (device/item_read.h). Every caller of read_items has
// it by setting the plan.
//
// The port is programmed and stale input discarded before the first round,
// as a screen load does. Between rounds the run waits for the next start
// (`every` seconds after the previous one; at once when a round overran).
// A stop request ends the run before the next item, between the two
// exchanges of a TMS320 item, or during the wait, so the current exchange
// always completes; an item cut short that way is not reported.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/pacer.h"
#include "device/value_readers.h"
#include "script/read_item.h"
#include "script/read_result.h"
#include "serial/link_messages.h"
#include "serial/serial_link.h"

namespace dorvan {

// Keeps the link's messages for the result they belong to.
class message_log final : public link_messages {
public:
    void display_err_msg(const char* msg) override { messages_.emplace_back(msg); }
    std::vector<std::string> take() { return std::exchange(messages_, {}); }

private:
    std::vector<std::string> messages_;
};

// When to stop (stop_requested, also asked inside a TMS320 read), and the
// waits between rounds.
class run_control : public read_stop {
public:
    // Waits until the deadline; false, at once, when a stop was requested.
    virtual bool wait_until(std::chrono::steady_clock::time_point deadline) = 0;
};

// The time stamped on each result.
class read_clock {
public:
    virtual ~read_clock() = default;
    virtual local_time now() = 0;
};

// Where the results go; false when the output cannot take them, which ends
// the run.
class result_sink {
public:
    virtual ~result_sink() = default;
    virtual bool put(const read_result& result) = 0;
};

struct read_plan {
    double every_s = 0;          // from the start of one round to the next
    uint64_t rounds = 1;         // ignored when until_stopped
    bool until_stopped = false;  // --every without --count
    // --coalesce: items of one word read once per round (device/item_read.h).
    bool coalesce = false;
};

struct read_tally {
    uint64_t reads = 0;
    uint64_t failed = 0;
    bool output_failed = false;
};

struct read_context {
    serial_link& link;  // its messages must be `log`
    message_log& log;
    pacer& pace;
    run_control& control;
    read_clock& clock;
    result_sink& sink;
};

read_tally read_items(read_context& ctx, const std::vector<read_item>& items, const read_plan& plan);

}  // namespace dorvan
