/*
 * Feeds bytes into line_queues with made-up times in seconds and checks when each becomes due, so
 * no test waits on a real clock. Input goes in through received and out through take_input; output
 * goes in through send, is copied by due_output and removed by drop_output. Both directions share
 * the pace given at construction.
 */
#include "sim/line_queues.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvan {
namespace {

constexpr double ct = char_time_9600;

// Looks at the output due at time t without removing it, so repeated calls return the same bytes.
// max must not exceed the 64 bytes of the buffer.
std::string due(const line_queues& q, double t, size_t max = 64) {
    uint8_t buf[64];
    const size_t n = q.due_output(t, buf, max);
    return std::string(reinterpret_cast<const char*>(buf), n);
}

void send_text(line_queues& q, const std::string& s, double ready) {
    for (char c : s) q.send(static_cast<uint8_t>(c), ready);
}

TEST(LineQueues, UnpacedEverythingIsDueAtOnceInOrder) {
    line_queues q(0, 0);
    const uint8_t in[] = {'a', '0', '\r'};
    q.received(in, 3, 5.0);
    EXPECT_EQ(q.next_input(), 5.0);
    timed_byte b;
    EXPECT_FALSE(q.take_input(4.9, b));
    std::string got;
    while (q.take_input(5.0, b)) {
        EXPECT_EQ(b.at, 5.0);
        got += static_cast<char>(b.c);
    }
    EXPECT_EQ(got, "a0\r");
    // Infinity means that nothing is waiting.
    EXPECT_EQ(q.next_input(), std::numeric_limits<double>::infinity());

    send_text(q, "006b", 5.0);
    send_text(q, "?", 6.0);
    EXPECT_EQ(due(q, 5.0), "006b");
    EXPECT_EQ(due(q, 5.0, 2), "00");  // at most what fits
    q.drop_output(2);
    EXPECT_EQ(due(q, 6.0), "6b?");
    EXPECT_EQ(q.output_size(), 3u);  // copied, not taken
}

TEST(LineQueues, PacedBytesTakeACharacterTimeEachWay) {
    line_queues q(ct, 0);
    const uint8_t in[] = {'a', 'b'};
    q.received(in, 2, 1.0);
    timed_byte b;
    ASSERT_TRUE(q.take_input(10.0, b));
    // The byte carries its arrival time, not the later time 10.0 at which it was taken.
    EXPECT_DOUBLE_EQ(b.at, 1.0 + ct);
    ASSERT_TRUE(q.take_input(10.0, b));
    EXPECT_DOUBLE_EQ(b.at, 1.0 + 2 * ct);

    // The echo of the first goes one character time after it came; the
    // next waits for the one before it.
    q.send('a', 1.0 + ct);
    q.send('b', 1.0 + 2 * ct);
    q.send('?', 1.0 + 2 * ct);
    EXPECT_DOUBLE_EQ(q.next_output(), 1.0 + 2 * ct);
    EXPECT_EQ(due(q, 1.0 + 2 * ct), "a");
    // The nanosecond of slack absorbs rounding in the summed due times.
    EXPECT_EQ(due(q, 1.0 + 3 * ct + 1e-9), "ab");
    EXPECT_EQ(due(q, 1.0 + 4 * ct + 1e-9), "ab?");
}

TEST(LineQueues, ANewPaceHoldsForTheBytesAlreadyWaiting) {
    line_queues q(0, 0.1);  // 100 ms before every byte
    send_text(q, "0123456789", 0.0);
    EXPECT_DOUBLE_EQ(q.next_output(), 0.1);
    // The bytes are due at 0.1, 0.2, 0.3 and so on, so three have gone by 0.35.
    EXPECT_EQ(due(q, 0.35), "012");

    q.repace(0, 0.35);  // the fault ends: the rest goes at once
    EXPECT_EQ(due(q, 0.35), "0123456789");

    q.drop_output(10);
    q.repace(0.05, 1.0);
    send_text(q, "ab", 1.0);
    // With 50 ms per byte from 1.0, 'a' is due at 1.05 and 'b' at 1.10.
    EXPECT_DOUBLE_EQ(q.next_output(), 1.05);
    EXPECT_EQ(due(q, 1.1 + 1e-9), "ab");

    q.set_extra(0.2);  // from now on; the waiting bytes keep their times
    // 'c' is ready at 1.0 but queues behind 'b': 1.1 plus the new 0.2 gives 1.3.
    send_text(q, "c", 1.0);
    EXPECT_EQ(due(q, 1.1 + 1e-9), "ab");
    EXPECT_EQ(due(q, 1.3 - 1e-9), "ab");
    EXPECT_EQ(due(q, 1.3 + 1e-9), "abc");
}

TEST(LineQueues, UnreadOutputIsCappedOldestFirst) {
    line_queues q(0, 0);
    send_text(q, "abcdefgh", 0.0);
    // The newest three stay; "abcde" is discarded.
    q.trim_output(3);
    EXPECT_EQ(q.output_size(), 3u);
    EXPECT_EQ(due(q, 0.0), "fgh");
}

TEST(LineQueues, ANewLineHasNothingInFlight) {
    line_queues q(ct, 0);
    const uint8_t in[] = {'x', 'x', 'x', 'x'};
    q.received(in, 4, 0.0);
    send_text(q, "yyyy", 0.0);
    q.clear();
    EXPECT_EQ(q.next_input(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(q.next_output(), std::numeric_limits<double>::infinity());

    // Not queued behind the bytes of the old line.
    q.received(in, 1, 0.0);
    // One character time, not five: clear also forgets how long the line was busy.
    EXPECT_DOUBLE_EQ(q.next_input(), ct);
    q.send('y', 0.0);
    EXPECT_DOUBLE_EQ(q.next_output(), ct);
}

}  // namespace
}  // namespace dorvan
