#include "script/read_round.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "script/read_output.h"
#include "sim/pcu_model.h"
#include "support/recording_pacer.h"
#include "support/scripted_port.h"

namespace dorvan {
namespace {

using namespace std::chrono_literals;

class fake_control final : public run_control {
public:
    bool stop = false;
    int stop_at_wait = -1;  // the wait (counted from 1) that finds a stop request
    std::vector<std::chrono::steady_clock::time_point> deadlines;

    bool stop_requested() override { return stop; }
    // Notes the deadline and returns at once; false means that a stop was requested. With
    // stop_at_wait at 4, the fourth call sets stop and returns false. The default of -1 matches no
    // call, since the size is at least 1 here.
    bool wait_until(std::chrono::steady_clock::time_point deadline) override {
        deadlines.push_back(deadline);
        if (static_cast<int>(deadlines.size()) == stop_at_wait) stop = true;
        return !stop;
    }
};

class fixed_clock final : public read_clock {
public:
    // The same empty time for each result; the plain lines compared below do not show it.
    local_time now() override { return {}; }
};

// Keeps what a script would see: one plain line per result, and the result.
class kept_results final : public result_sink {
public:
    // The copies still point to the caller's items. Where a test passes a braced list to run,
    // those items are gone once run returns, so "what" must not be followed afterwards. The lines
    // are rendered inside put, while the items still exist.
    std::vector<read_result> results;
    std::vector<std::string> lines;
    std::function<void(const read_result&)> after_put;
    int refuse_from = -1;  // the put (counted from 1) from which the output fails

    bool put(const read_result& r) override {
        // results.size() + 1 is the number of this put. A refused result is not stored, so the
        // number stands still and later puts are refused as well.
        if (refuse_from > 0 && static_cast<int>(results.size()) + 1 >= refuse_from) return false;
        results.push_back(r);
        lines.push_back(plain_line(r));
        // Called once the result is stored, so a callback that looks at results.size() counts this
        // one too.
        if (after_put) after_put(r);
        return true;
    }
};

read_item item(char loc, uint16_t address, char format, uint16_t bitpos) {
    read_item r;
    r.item.loc = loc;
    r.item.address = address;
    r.item.disp_format = format;
    r.item.bitpos = bitpos;
    return r;
}

struct rig {
    pcu_model pcu;
    testing::scripted_port port;
    testing::recording_pacer pace;
    message_log log;
    serial_link link{port, log};
    fake_control control;
    fixed_clock clock;
    kept_results sink;
    read_context ctx{link, log, pace, control, clock, sink};

    // The simulated PCU's monitor on the other end of the line.
    rig() {
        port.responder = [this](uint8_t c, std::deque<uint8_t>& in) {
            for (unsigned char b : pcu.feed(c)) in.push_back(b);
        };
    }
    void pin(memory_space space, uint16_t address, uint16_t value) { pcu.pin({space, address, value}); }
    // An empty plan makes one round, which the tests that compare the commands sent rely on.
    read_tally run(const std::vector<read_item>& items, read_plan plan = {}) { return read_items(ctx, items, plan); }
};

TEST(ReadItems, ReadsEachItemWithTheConsolesCommandsAndOneFaultWordReadPerRound) {
    rig r;
    r.pin(memory_space::hc11, 0x0100, 0x00FF);
    r.pin(memory_space::tms, 0x0012, 0x0200);
    r.pin(memory_space::fword, 1, 0x8000);
    r.pin(memory_space::fword, 3, 0x0007);
    const std::vector<read_item> items = {item('H', 0x0100, 'A', 0), item('X', 1, 'B', 15), item('T', 0x0012, 'K', 0),
                                          item('X', 3, 'R', 0)};
    // The plan gives the seconds between rounds, the number of rounds, and whether to go on until
    // stopped.
    const read_tally t = r.run(items, {0, 2, false});

    EXPECT_EQ(t.reads, 8u);
    EXPECT_EQ(t.failed, 0u);
    EXPECT_EQ(r.port.programmed, 1) << "the line is programmed once, before the first round";
    // An H item takes one command. A T item takes two, the hand-over "b20360012" that ends in its
    // address 0012, and then the read "a2010". "c" fetches the fault words together, so the second
    // X item of the round sends nothing.
    const std::string round = "a0100\rc\rb20360012\ra2010\r";
    EXPECT_EQ(r.port.sent, round + round);
    // One pause for the T item in each of the two rounds.
    EXPECT_EQ(r.pace.counts, (std::vector<int32_t>{tms_handover_count, tms_handover_count}));
    const std::vector<std::string> expected = {"H,0100,A,0\t15.25\t[ 15.25]", "X,0001,B,15\t1\t[ON ", "T,0012,K,0\t2.50\t[ 2.50]",
                                               "X,0003,R,0\t7\t[000007]"};
    ASSERT_EQ(r.sink.lines.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.sink.lines[i], expected[i % 4]);
        EXPECT_TRUE(r.sink.results[i].messages.empty()) << r.sink.lines[i];
        // The result points at the caller's own item and not at a copy, so the list must stay in
        // place during a run.
        EXPECT_EQ(r.sink.results[i].what, &items[i % 4]);
    }
}

// With coalescing, items of one word (bit fields of it, the same word in two
// formats, an HC11 and a TMS320 address alike) are read once per round and
// give the results they give without it; without it every item is read.
TEST(ReadItems, CoalescingReadsEachWordOncePerRoundWithTheSameResults) {
    const std::vector<read_item> items = {item('H', 0x0104, 'B', 3), item('T', 0x0012, 'K', 0),
                                          item('H', 0x0104, 'B', 4), item('H', 0x0100, 'A', 0),
                                          item('H', 0x0104, 'R', 0), item('T', 0x0012, 'R', 0)};
    std::vector<std::string> lines[2];
    std::string sent[2];
    for (bool coalesce : {false, true}) {
        rig r;
        r.pin(memory_space::hc11, 0x0104, 0x0008);
        r.pin(memory_space::hc11, 0x0100, 0x00FF);
        r.pin(memory_space::tms, 0x0012, 0x0200);
        read_plan plan{0, 2, false};
        plan.coalesce = coalesce;
        const read_tally t = r.run(items, plan);
        EXPECT_EQ(t.reads, 12u);
        EXPECT_EQ(t.failed, 0u);
        lines[coalesce] = r.sink.lines;
        sent[coalesce] = r.port.sent;
    }
    const std::string round = "a0104\rb20360012\ra2010\ra0100\r";
    EXPECT_EQ(sent[true], round + round) << "each distinct word once per round";
    EXPECT_EQ(sent[false], std::string("a0104\rb20360012\ra2010\ra0104\ra0100\ra0104\rb20360012\ra2010\r") +
                               "a0104\rb20360012\ra2010\ra0104\ra0100\ra0104\rb20360012\ra2010\r")
        << "without it, every item read as it comes";
    EXPECT_EQ(lines[true], lines[false]);
}

// A failed read of a word is the failure of every item of it in the round,
// with its messages; the next round reads the word again.
TEST(ReadItems, CoalescedItemsShareTheFailureOfTheirWord) {
    rig r;
    r.pin(memory_space::hc11, 0x0104, 0x0008);
    const std::vector<read_item> items = {item('H', 0x0104, 'B', 3), item('H', 0x0104, 'R', 0)};
    r.pcu.faults.silent = true;
    read_plan plan{0, 2, false};
    plan.coalesce = true;
    const read_tally t = r.run(items, plan);
    EXPECT_EQ(t.failed, 4u);
    EXPECT_EQ(r.port.sent, "a0104\ra0104\r") << "one read per round";
    ASSERT_EQ(r.sink.results.size(), 4u);
    EXPECT_FALSE(r.sink.results[1].messages.empty());
    EXPECT_EQ(r.sink.results[1].messages, r.sink.results[0].messages);
}

TEST(ReadItems, AFailedReadNeverCarriesTheValueOfAnEarlierRound) {
    rig r;
    r.pin(memory_space::hc11, 0x0100, 0x00FF);
    r.pin(memory_space::tms, 0x0012, 0x0200);
    r.pin(memory_space::fword, 0, 0x0090);
    const std::vector<read_item> items = {item('H', 0x0100, 'A', 0), item('T', 0x0012, 'K', 0), item('X', 0, 'R', 0)};
    // The device falls silent after the first round.
    r.sink.after_put = [&](const read_result&) {
        // The third put ends the first round, so the silence begins before any byte of the second
        // is sent.
        if (r.sink.results.size() == items.size()) r.pcu.faults.silent = true;
    };
    const read_tally t = r.run(items, {0, 2, false});

    EXPECT_EQ(t.reads, 6u);
    EXPECT_EQ(t.failed, 3u);
    ASSERT_EQ(r.sink.results.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(r.sink.results[i].ok) << r.sink.lines[i];
    // The X item fails too, which shows that fault words fetched in one round are not used again
    // in the next.
    for (std::size_t i = 3; i < 6; ++i) {
        const read_result& f = r.sink.results[i];
        EXPECT_FALSE(f.ok) << r.sink.lines[i];
        ASSERT_FALSE(f.messages.empty());
        EXPECT_EQ(r.sink.lines[i].find('['), std::string::npos) << "no rendering: " << r.sink.lines[i];
        EXPECT_NE(r.sink.lines[i].find("\tfailed: "), std::string::npos) << r.sink.lines[i];
    }
    EXPECT_NE(r.sink.lines[3].find("Getccom returned FALSE value: getscom, part 1"), std::string::npos)
        << r.sink.lines[3];
}

TEST(ReadItems, FaultWordsFailTogetherAndTheWordIsReadOnce) {
    rig r;
    r.pcu.faults.no_reply = true;
    const std::vector<read_item> items = {item('X', 0, 'R', 0), item('X', 1, 'R', 0), item('X', 2, 'B', 3)};
    const read_tally t = r.run(items);
    EXPECT_EQ(t.failed, 3u);
    // One command serves the three items even when it fails: the failure holds for the rest of the
    // round instead of being tried again for each item.
    EXPECT_EQ(r.port.sent, "c\r");
    ASSERT_EQ(r.sink.results.size(), 3u);
    for (const read_result& f : r.sink.results) {
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.messages, (std::vector<std::string>{"Getccom returned FALSE value: getscom, part 1"}));
    }
}

// The line break rule of the console: dropped in the replies of H and T
// items, so a line break before "OK?" does not spoil it; kept as blanks in
// the fault-word reply, so words of fewer than four digits on lines of
// their own still read as four words.
TEST(ReadItems, LineBreaksAsOnTheConsolesScreens) {
    {
        rig r;
        r.pcu.faults.crlf_flood = true;
        r.pin(memory_space::tms, 0x0012, 0x0200);
        r.run({item('T', 0x0012, 'K', 0)});
        ASSERT_EQ(r.sink.results.size(), 1u);
        EXPECT_TRUE(r.sink.results[0].ok);
        EXPECT_TRUE(r.sink.results[0].messages.empty()) << r.sink.results[0].messages[0];
    }
    {
        // Built without the rig, whose responder is the PCU model; here the port answers with a
        // reply that is written out in full.
        testing::scripted_port port;
        port.echo_and_answer([](const std::string& cmd) {
            // Taken as separate words the reply is 0x90, 0, 1 and 3, so X,0 gives 144 and X,2
            // gives 1. With the breaks dropped, the digits would run together as 90013.
            return cmd == "c" ? std::string("90\r\n0\r\n1\r\n3\r\n?") : std::string("?");
        });
        testing::recording_pacer pace;
        message_log log;
        serial_link link(port, log);
        fake_control control;
        fixed_clock clock;
        kept_results sink;
        read_context ctx{link, log, pace, control, clock, sink};
        const std::vector<read_item> items = {item('X', 0, 'R', 0), item('X', 2, 'R', 0), item('X', 3, 'R', 0)};
        read_items(ctx, items, {});
        ASSERT_EQ(sink.lines.size(), 3u);
        EXPECT_EQ(sink.lines[0], "X,0000,R,0\t144\t[000144]");
        EXPECT_EQ(sink.lines[1], "X,0002,R,0\t1\t[000001]");
        EXPECT_EQ(sink.lines[2], "X,0003,R,0\t3\t[000003]");
    }
}

// Without its "OK?" the data register may hold the address handed over
// before: the read fails with the message, and no value is given.
TEST(ReadItems, AReadWhoseHandOverWasNotAnsweredFails) {
    rig r;
    r.pcu.faults.no_ok = true;
    r.pin(memory_space::tms, 0x0012, 0x0200);
    r.pin(memory_space::hc11, 0x0100, 0x00ff);
    // The H item needs no hand-over, so it still succeeds, and the run goes on past the failed T
    // item.
    const read_tally t = r.run({item('T', 0x0012, 'K', 0), item('H', 0x0100, 'A', 0)});
    EXPECT_EQ(t.failed, 1u);
    ASSERT_EQ(r.sink.results.size(), 2u);
    EXPECT_FALSE(r.sink.results[0].ok);
    EXPECT_EQ(r.sink.results[0].messages,
              (std::vector<std::string>{"'OK?' not found in Rx buffer: peek_tms_data, part 1"}));
    EXPECT_TRUE(r.sink.results[1].ok);
}

TEST(ReadItems, AScreenItemOfABadLocationFailsWithoutAnExchange) {
    rig r;
    read_item bad = item('E', 0x0BCD, 'K', 9);  // "[ENTER]" in a label
    bad.from_screen = true;
    // The X item still has the fault words fetched although 7 is no valid index, while the bad
    // location sends nothing.
    const read_tally t = r.run({bad, item('X', 7, 'R', 0)});
    EXPECT_EQ(t.failed, 2u);
    ASSERT_EQ(r.sink.results.size(), 2u);
    EXPECT_EQ(r.sink.results[0].messages, (std::vector<std::string>{"Bad data location (must be 'T', 'H' or 'X')."}));
    EXPECT_EQ(r.sink.results[1].messages,
              (std::vector<std::string>{"Fault word index out of range (must be 0 to 3)."}));
    EXPECT_EQ(r.port.sent, "c\r") << "only the fault words were asked for";
}

TEST(ReadItems, AStopRequestEndsTheRunAfterTheExchangeInProgress) {
    rig r;
    // A copy of the model's responder, taken before it is replaced, so that the new one can still
    // pass each byte on.
    const auto answer = r.port.responder;
    // The request comes while the first command is on the line.
    r.port.responder = [&](uint8_t c, std::deque<uint8_t>& in) {
        if (c == 'a') r.control.stop = true;
        answer(c, in);
    };
    // The plan sets no limit but a stop. The request comes with the first byte, yet "a0100" is
    // finished and its result reported; the second item is not begun.
    const read_tally t = r.run({item('H', 0x0100, 'A', 0), item('H', 0x0102, 'A', 0)}, {1, 0, true});
    EXPECT_EQ(t.reads, 1u);
    EXPECT_EQ(t.failed, 0u);
    ASSERT_EQ(r.sink.results.size(), 1u);
    EXPECT_TRUE(r.sink.results[0].ok);
    EXPECT_EQ(r.port.sent, "a0100\r");
    // The stop is seen before the run gets to the wait between rounds, so no deadline is recorded.
    EXPECT_TRUE(r.control.deadlines.empty());
}

// A TMS320 item is two exchanges: a stop that comes during the hand-over is
// taken before the read, also when the device has gone silent, and the item
// cut short is not reported.
TEST(ReadItems, AStopDuringATms320HandOverEndsTheRunBeforeItsRead) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent device" : "answering device");
        rig r;
        r.pcu.faults.silent = silent;
        r.pin(memory_space::tms, 0x0012, 0x0200);
        const auto answer = r.port.responder;
        r.port.responder = [&](uint8_t c, std::deque<uint8_t>& in) {
            // The return ends the hand-over command, so the request is there before the device has
            // answered it. That exchange is finished, and the "a2010" that would fetch the value
            // is not sent.
            if (c == '\r') r.control.stop = true;
            answer(c, in);
        };
        const read_tally t = r.run({item('T', 0x0012, 'K', 0), item('H', 0x0100, 'A', 0)}, {1, 0, true});
        // The item given up halfway counts neither as a read nor as a failure.
        EXPECT_EQ(t.reads, 0u);
        EXPECT_EQ(t.failed, 0u);
        EXPECT_TRUE(r.sink.results.empty());
        EXPECT_EQ(r.port.sent, "b20360012\r");
        EXPECT_TRUE(r.pace.counts.empty()) << "no pause before a read that will not come";
        EXPECT_TRUE(r.control.deadlines.empty());
    }
}

TEST(ReadItems, RoundsAtAFixedPace) {
    {
        rig r;
        const read_tally t = r.run({item('H', 0x0100, 'A', 0)}, {0.25, 3, false});
        EXPECT_EQ(t.reads, 3u);
        ASSERT_EQ(r.control.deadlines.size(), 2u) << "no wait after the last round";
        // The equality is exact, so each deadline has to be stepped from the one before. Adding
        // the interval to a fresh clock reading would let the time spent on the reads creep in.
        EXPECT_EQ(r.control.deadlines[1] - r.control.deadlines[0], std::chrono::steady_clock::duration(250ms));
    }
    {
        rig r;
        // The fourth wait follows the fourth round, so 4 rounds of 2 items make 8 reads. The
        // plan's count of 1 has no effect while its last member is true.
        r.control.stop_at_wait = 4;
        const read_tally t = r.run({item('H', 0x0100, 'A', 0), item('X', 0, 'R', 0)}, {2, 1, true});
        EXPECT_EQ(t.reads, 8u) << "until stopped, whatever the count";
        EXPECT_EQ(r.port.sent.size(), 4 * std::string("a0100\rc\r").size());
    }
}

TEST(ReadItems, AnOutputThatFailsEndsTheRun) {
    rig r;
    // The first line is taken and the second refused. The command for the second had already gone
    // out, so "a0102" is on the line, but "a0104" and the other four rounds are not.
    r.sink.refuse_from = 2;
    const read_tally t = r.run({item('H', 0x0100, 'A', 0), item('H', 0x0102, 'A', 0), item('H', 0x0104, 'B', 0)},
                               {0, 5, false});
    EXPECT_TRUE(t.output_failed);
    EXPECT_EQ(r.port.sent, "a0100\ra0102\r") << "nothing read after the refused line";
}

}  // namespace
}  // namespace dorvan
