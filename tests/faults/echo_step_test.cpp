// Keeping the exchange in step with the monitor, over a scripted far end:
// echoes are checked (case aside), what is left on the line before a
// command goes, and after an exchange out of step the line is read until it
// is quiet. A reply that follows a lost echo is never believed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>

#include "device/value_readers.h"
#include "serial/exchange.h"
#include "serial/exchange_steps.h"
#include "shell/regions.h"
#include "support/test_session.h"

namespace dorvan::faults {
namespace {

using dorvan::testing::test_rig;

constexpr char echo_message[] = "Echo missing or wrong: putscom";

struct rig : test_rig {
    rig() {
        s.regions.err_msg_row = 20;
        s.regions.err_msg_col = 1;
        s.items.num_data_items = 1;
        s.items.di[0].loc = 'H';
        s.items.di[0].address = 0x0104;
        s.items.di[0].data = 0x0777;
    }
    std::string slot() const { return screen().text_at(20, 1, static_cast<int>(std::strlen(echo_message))); }
    int messages() const {
        int n = 0;
        for (int32_t c : pace.counts) n += c == message_pause_count;
        return n;
    }
    // A far end that answers each CR with `reply` and echoes each character
    // through `echo` (empty: no echo).
    void device(std::string (*echo)(uint8_t), std::string reply) {
        port.responder = [echo, reply](uint8_t c, std::deque<uint8_t>& in) {
            for (unsigned char e : echo(c)) in.push_back(e);
            if (c == '\r')
                for (unsigned char r : reply) in.push_back(r);
        };
    }
};

struct echo_case {
    const char* name;
    std::string (*echo)(uint8_t);
    int16_t out_of_step;  // putscom's result for "a0104\r"
    uint16_t data;        // what the field then holds
};

const echo_case echo_cases[] = {
    {"as_sent", [](uint8_t c) { return std::string(1, char(c)); }, 0, 0x5a00},
    {"upper_case", [](uint8_t c) { return std::string(1, char(std::toupper(c))); }, 0, 0x5a00},
    {"cr_as_lf", [](uint8_t c) { return std::string(1, c == '\r' ? '\n' : char(c)); }, 0, 0x5a00},
    {"one_wrong", [](uint8_t c) { return std::string(1, c == '1' ? '7' : char(c)); }, 1, 0x0777},
    // The CR's "echo" is the reply's first digit: the rest would read 0x0a00.
    {"none", [](uint8_t) { return std::string(); }, 6, 0x0777},
};

void PrintTo(const echo_case& c, std::ostream* os) { *os << c.name; }

class EchoCheck : public ::testing::TestWithParam<echo_case> {};

TEST_P(EchoCheck, ValueOnlyFromACommandEchoedInStep) {
    const echo_case& c = GetParam();
    {
        rig r;
        r.device(c.echo, "5a00\r\n?");
        std::snprintf(link_buffers(r.link()).txbuff, sizeof link_buffers(r.link()).txbuff, "a0104\r");
        EXPECT_EQ(putscom(r.link()), c.out_of_step);
        EXPECT_EQ(r.messages(), c.out_of_step ? 1 : 0);
        if (c.out_of_step) {
            EXPECT_EQ(r.slot(), echo_message);
        }
    }
    rig r;
    r.device(c.echo, "5a00\r\n?");
    peek_hc11_data(r.link(), r.breaks(), r.s.items.di[0]);
    EXPECT_EQ(r.s.items.di[0].data, c.data);
    EXPECT_EQ(r.messages(), c.out_of_step ? 1 : 0) << "one message, none from the parse";
    EXPECT_TRUE(r.port.incoming.empty());
}

INSTANTIATE_TEST_SUITE_P(Echoes, EchoCheck, ::testing::ValuesIn(echo_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineInStep, TheLateRestOfAnEarlierReplyIsDiscardedBeforeACommand) {
    rig r;
    r.port.echo_and_answer([](const std::string&) { return std::string("1234\r\n?"); });
    r.port.queue("ff\r\n?");  // came after its exchange had timed out
    peek_hc11_data(r.link(), r.breaks(), r.s.items.di[0]);
    EXPECT_EQ(r.s.items.di[0].data, 0x1234);
    EXPECT_EQ(r.port.discarded, 5);
    EXPECT_EQ(r.messages(), 0);
}

TEST(LineInStep, AfterAnExchangeOutOfStepTheLineIsReadUntilQuiet) {
    rig r;
    // A wrong echo, and more of an earlier reply behind this one's prompt.
    r.device([](uint8_t c) { return std::string(1, c == 'a' ? 'x' : char(c)); }, "00ff\r\n?0102\r\n?");
    peek_hc11_data(r.link(), r.breaks(), r.s.items.di[0]);
    EXPECT_EQ(r.s.items.di[0].data, 0x0777);
    EXPECT_TRUE(r.port.incoming.empty()) << "left on the line";
    EXPECT_EQ(r.messages(), 1);

    // The next command is in step again.
    r.port.echo_and_answer([](const std::string&) { return std::string("4321\r\n?"); });
    peek_hc11_data(r.link(), r.breaks(), r.s.items.di[0]);
    EXPECT_EQ(r.s.items.di[0].data, 0x4321);
    EXPECT_EQ(r.messages(), 1);
}

struct late_tail_case {
    const char* name;
    std::string tail;  // what the previous reply sent after its prompt, arriving after the discard
    bool in_step;      // the value is taken and no message is shown
};

const late_tail_case late_tail_cases[] = {
    {"blank", " ", true},
    {"cr_lf", "\r\n", true},
    {"prompt_and_blank", "? ", true},
    {"eight_characters", "        ", true},
    // More than a prompt's tail: the line is out of step.
    {"nine_characters", "         ", false},
    {"a_whole_reply", "1234\r\n?", true},
};

void PrintTo(const late_tail_case& c, std::ostream* os) { *os << c.name; }

class LateTail : public ::testing::TestWithParam<late_tail_case> {};

TEST_P(LateTail, CharactersBeforeTheFirstEchoAreTheTailOfThePreviousReply) {
    const late_tail_case& c = GetParam();
    rig r;
    // The tail comes just after the command's first character has gone out,
    // ahead of its echo, as from a monitor that talks after its prompt.
    r.port.responder = [tail = c.tail, first = true, line = std::string()](uint8_t ch, std::deque<uint8_t>& in) mutable {
        if (first)
            for (unsigned char t : tail) in.push_back(t);
        first = false;
        in.push_back(ch);
        if (ch == '\r')
            for (unsigned char t : std::string("5a00\r\n?")) in.push_back(t);
    };
    const bool fresh = peek_hc11_data(r.link(), r.breaks(), r.s.items.di[0]);
    EXPECT_EQ(fresh, c.in_step);
    EXPECT_EQ(r.s.items.di[0].data, c.in_step ? 0x5a00 : 0x0777);
    EXPECT_EQ(r.messages(), c.in_step ? 0 : 1);
    if (!c.in_step) {
        EXPECT_EQ(r.slot(), echo_message);
    }
}

INSTANTIATE_TEST_SUITE_P(Tails, LateTail, ::testing::ValuesIn(late_tail_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LateTail, AWrongEchoLaterInTheCommandIsStillCaught) {
    rig r;
    r.device([](uint8_t c) { return std::string(c == 'a' ? " a" : c == '4' ? "5" : std::string(1, char(c))); },
             "5a00\r\n?");
    EXPECT_FALSE(peek_hc11_data(r.link(), r.breaks(), r.s.items.di[0]));
    EXPECT_EQ(r.s.items.di[0].data, 0x0777);
    EXPECT_EQ(r.slot(), echo_message);
}

TEST(LineInStep, AHandOverWithoutItsEchoesIsNotTakenForAcknowledged) {
    rig r;
    r.s.items.di[0].loc = 'T';
    r.s.items.di[0].address = 0x0012;
    // No echo at all: "OK?" loses its O to the CR's echo wait, and the read
    // of the data register loses its first digit.
    r.port.responder = [line = std::string()](uint8_t c, std::deque<uint8_t>& in) mutable {
        if (c != '\r') {
            line.push_back(static_cast<char>(c));
            return;
        }
        for (unsigned char ch : std::string(line[0] == 'b' ? "OK?" : "f123\r\n?")) in.push_back(ch);
        line.clear();
    };
    peek_tms_data(r.link(), r.pace, r.breaks(), r.s.items.di[0]);
    EXPECT_EQ(r.s.items.di[0].data, 0x0777) << "0x0123 would be the reply without its first digit";
    EXPECT_EQ(r.messages(), 2) << "one for each command, no 'OK?' or parse message";
}

}  // namespace
}  // namespace dorvan::faults
