// What the exchange tells its observer: the command, each echo as it came,
// the reply bytes and how the exchange ended.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "serial/exchange.h"
#include "support/link_rig.h"

namespace dorvan {
namespace {

struct recording_observer final : link_observer {
    std::vector<exchange_record> exchanges;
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
    std::strcpy(rig.link().txbuff, "a0104\r");

    const wall_clock::time_point before = wall_clock::now();
    const bool ok = exchange(rig.link(), line_breaks::dropped);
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

INSTANTIATE_TEST_SUITE_P(cases, ExchangeRecord, ::testing::ValuesIn(record_cases),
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
    std::strcpy(rig.link().txbuff, "a0104\r");
    exchange(rig.link(), line_breaks::dropped);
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
        std::strcpy(rig.link().txbuff, "b20360012\r");
        const exchange_outcome out = exchange_detailed(rig.link(), line_breaks::dropped, "OK?");
        EXPECT_EQ(out.answered, c.answered);
        ASSERT_EQ(seen.exchanges.size(), 1u);
        EXPECT_EQ(seen.exchanges[0].result, c.result);
    }
}

TEST(ExchangeRecord, NoObserverNoRecord) {
    testing::link_rig rig;
    rig.port.echo_and_answer([](const std::string&) { return std::string("1234?"); });
    std::strcpy(rig.link().txbuff, "a0104\r");
    EXPECT_TRUE(exchange(rig.link(), line_breaks::dropped));
    EXPECT_STREQ(rig.link().rxbuff, "1234?");
}

}  // namespace
}  // namespace dorvan
