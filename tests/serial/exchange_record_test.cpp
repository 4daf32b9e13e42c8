// What the exchange tells its observer: the command, each echo as it came,
// the reply bytes and how the exchange ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <deque>
#include <string>
#include <vector>

#include "serial/exchange.h"
#include "support/link_rig.h"

namespace dorvan {
namespace {

struct recording_observer final : link_observer {
    std::vector<exchange_record> exchanges;
    int started = 0;
    void on_exchange_started() override { ++started; }
    void on_exchange(const exchange_record& r) override { exchanges.push_back(r); }
    void on_port_event(const port_event&) override {}
};

// One letter per echo: m matched, w wrong, - missing, n not sent.
std::string echo_states(const exchange_record& r) {
    std::string out;
    for (const echo_record& e : r.echoes) {
        switch (e.state) {
            case echo_state::matched: out += 'm'; break;
            case echo_state::wrong: out += 'w'; break;
            case echo_state::missing: out += '-'; break;
            case echo_state::not_sent: out += 'n'; break;
        }
    }
    return out;
}

struct record_case {
    const char* name;
    std::string (*echo)(uint8_t);  // what comes back for each character sent
    std::string reply;             // what follows the CR's echo
    bool stuck;                    // the transmitter takes nothing
    std::string states;
    std::string received;          // the reply bytes recorded
    exchange_result result;
};

std::string as_sent(uint8_t c) { return std::string(1, static_cast<char>(c)); }
std::string nothing(uint8_t) { return {}; }
std::string wrong_one(uint8_t c) { return std::string(1, c == '1' ? '7' : static_cast<char>(c)); }

const record_case record_cases[] = {
    {"complete", as_sent, "00ff\r\n?", false, "mmmmmm", "00ff\r\n?", exchange_result::complete},
    {"silent_after_echoes", as_sent, "", false, "mmmmmm", "", exchange_result::time_out},
    {"reply_cut_short", as_sent, "00", false, "mmmmmm", "00", exchange_result::time_out},
    {"no_prompt", as_sent, std::string(600, 'z'), false, "mmmmmm", std::string(512, 'z'),
     exchange_result::no_prompt},
    {"wrong_echo", wrong_one, "00ff?", false, "mmwmmm", "00ff?", exchange_result::bad_echo},
    {"not_sent", as_sent, "", true, "nnnnnn", "", exchange_result::not_sent},
    {"no_echo_no_reply", nothing, "", false, "------", "", exchange_result::time_out},
};

class ExchangeRecord : public ::testing::TestWithParam<record_case> {};

TEST_P(ExchangeRecord, TellsTheObserverWhatHappened) {
    const record_case& c = GetParam();
    testing::link_rig rig;
    recording_observer seen;
    rig.link().observer = &seen;
    rig.port.transmitter_stuck = c.stuck;
    rig.port.responder = [&c](uint8_t ch, std::deque<uint8_t>& in) {
        for (unsigned char e : c.echo(ch)) in.push_back(e);
        if (ch == '\r')
            for (unsigned char r : c.reply) in.push_back(r);
    };
    const wall_clock::time_point before = wall_clock::now();
    const bool ok = exchange(rig.link(), "a0104\r", line_breaks::dropped).ok();
    const wall_clock::time_point after = wall_clock::now();

    EXPECT_EQ(ok, c.result == exchange_result::complete);
    ASSERT_EQ(seen.exchanges.size(), 1u);
    const exchange_record& r = seen.exchanges[0];
    EXPECT_EQ(r.command, "a0104\r");
    EXPECT_EQ(echo_states(r), c.states);
    EXPECT_EQ(r.reply, c.received);
    EXPECT_EQ(r.result, c.result);
    EXPECT_TRUE(r.started >= before && r.started <= after) << "the time the command started";
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeRecord, ::testing::ValuesIn(record_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeRecord, AWrongEchoKeepsTheByteThatCame) {
    testing::link_rig rig;
    recording_observer seen;
    rig.link().observer = &seen;
    rig.port.responder = [](uint8_t ch, std::deque<uint8_t>& in) {
        in.push_back(ch == '1' ? '7' : ch);
        if (ch == '\r')
            for (unsigned char r : std::string("1?")) in.push_back(r);
    };
    exchange(rig.link(), "a0104\r", line_breaks::dropped);
    ASSERT_EQ(seen.exchanges.size(), 1u);
    EXPECT_EQ(seen.exchanges[0].echoes[2].received, '7');
    EXPECT_EQ(seen.exchanges[0].echoes[1].received, '0');
}

// A hand-over asks for its "OK?": any other reply in step is told as not
// answered; a reply that failed otherwise keeps its own result.
TEST(ExchangeRecord, AHandOverWithoutItsAnswerIsNotAnswered) {
    struct answer_case {
        const char* reply;
        bool echoed;
        bool answered;
        exchange_result result;
    };
    const answer_case cases[] = {
        {"OK?", true, true, exchange_result::complete},
        {"?", true, false, exchange_result::not_answered},
        {" OK?", true, false, exchange_result::not_answered},
        {"OK?", false, false, exchange_result::bad_echo},
        {"OK", true, false, exchange_result::time_out},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.reply);
        testing::link_rig rig;
        recording_observer seen;
        rig.link().observer = &seen;
        rig.port.responder = [&c](uint8_t ch, std::deque<uint8_t>& in) {
            in.push_back(c.echoed || ch == '\r' ? ch : '#');
            if (ch == '\r')
                for (unsigned char r : std::string(c.reply)) in.push_back(r);
        };
        const exchange_reply out = exchange(rig.link(), "b20360012\r", line_breaks::dropped, "OK?");
        EXPECT_EQ(out.answered, c.answered);
        ASSERT_EQ(seen.exchanges.size(), 1u);
        EXPECT_EQ(seen.exchanges[0].result, c.result);
    }
}

TEST(ExchangeRecord, NoObserverNoRecord) {
    testing::link_rig rig;
    rig.port.echo_and_answer([](const std::string&) { return std::string("1234?"); });
    const exchange_reply reply = exchange(rig.link(), "a0104\r", line_breaks::dropped);
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.text, "1234?");
}

}  // namespace
}  // namespace dorvan

namespace dorvan {
namespace {

// Messages that hold for a while, as the console's message pause does, and
// measure how long they held.
struct pausing_messages final : link_messages {
    std::chrono::steady_clock::duration held{};
    int shown = 0;
    void display_err_msg(const char*) override {
        const auto before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held += std::chrono::steady_clock::now() - before;
        ++shown;
    }
};

struct pause_case {
    const char* name;
    bool echo;          // the far end echoes
    const char* reply;  // what follows the CR's echo
    bool stuck;         // the transmitter takes nothing
};

void PrintTo(const pause_case& c, std::ostream* os) { *os << c.name; }

class ExchangeDurations : public ::testing::TestWithParam<pause_case> {};

// The durations are those of the exchange itself: with the message pauses
// added back they still fit in the time the whole call took.
TEST_P(ExchangeDurations, LeaveOutTheMessagePauses) {
    const pause_case& c = GetParam();
    testing::scripted_port port;
    pausing_messages messages;
    serial_link link(port, messages);
    recording_observer seen;
    link.observer = &seen;
    port.transmitter_stuck = c.stuck;
    port.responder = [&c](uint8_t ch, std::deque<uint8_t>& in) {
        if (c.echo) in.push_back(ch == '1' ? '7' : ch);
        if (ch == '\r')
            for (unsigned char r : std::string(c.reply)) in.push_back(r);
    };
    const auto before = std::chrono::steady_clock::now();
    exchange(link, "a0104\r", line_breaks::dropped);
    const auto took = std::chrono::steady_clock::now() - before;

    ASSERT_EQ(seen.exchanges.size(), 1u);
    ASSERT_GT(messages.shown, 0) << "each case shows a message";
    const exchange_record& r = seen.exchanges[0];
    EXPECT_LE(r.echo_time + r.reply_time + messages.held, took)
        << "echo_ms=" << r.echo_time.count() / 1000.0 << " reply_ms=" << r.reply_time.count() / 1000.0;
    // The whole holds its parts and, without the pauses, fits the call.
    EXPECT_GE(r.total_time, r.echo_time + r.reply_time);
    EXPECT_LE(r.total_time + messages.held, took);
}

const pause_case pause_cases[] = {
    {"silent", false, "", false},           // echoes missing, then the reply's time-out
    {"wrong_echo", true, "00ff?", false},   // the echo message between echoes and reply
    {"reply_cut_short", true, "00", false}, // the time-out message at the end of the reply
    {"not_sent", true, "", true},           // the transmitter's message among the echoes
};

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeDurations, ::testing::ValuesIn(pause_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes before the first echo that are no part of the exchange are still
// told: the stale input thrown away before the command, and the late tail
// of an earlier reply skipped on the way to the first echo.
TEST(ExchangeRecord, TellsWhatWasDiscardedAndSkippedBeforeTheCommand) {
    testing::link_rig rig;
    recording_observer seen;
    rig.link().observer = &seen;
    rig.port.queue("12?\r\n");  // waiting on the line before the command
    bool first = true;
    rig.port.responder = [&first](uint8_t ch, std::deque<uint8_t>& in) {
        if (first) {
            for (unsigned char t : std::string(" \r\n")) in.push_back(t);  // a tail arriving late
            first = false;
        }
        in.push_back(ch);
        if (ch == '\r')
            for (unsigned char r : std::string("006b\r\n?")) in.push_back(r);
    };
    EXPECT_TRUE(exchange(rig.link(), "a0104\r", line_breaks::dropped).ok());
    ASSERT_EQ(seen.exchanges.size(), 1u);
    const exchange_record& r = seen.exchanges[0];
    EXPECT_EQ(r.discarded, "12?\r\n");
    EXPECT_EQ(r.skipped, " \r\n");
    EXPECT_EQ(r.reply, "006b\r\n?");
    EXPECT_EQ(r.result, exchange_result::complete);
    EXPECT_EQ(seen.started, 1) << "the observer is told when the exchange begins";
}

}  // namespace
}  // namespace dorvan
