// The command and reply exchange over a scripted far end.
#include "serial/exchange.h"

#include "serial/exchange_steps.h"

#include <cstring>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/link_rig.h"

namespace dorvan {
namespace {

using testing::link_rig;

// The tests compare the whole list of shown messages with these texts, so a change of wording in
// the link, or a second message, fails them.
constexpr char getscom_timeout[] = "Getccom returned FALSE value: getscom, part 1";
constexpr char not_ready[] = "Serial port not ready to send: putccom";

struct ExchangeFixture : ::testing::Test {
    link_rig rig;

    // Builds the string by length, not up to a NUL, so NULs inside a reply survive and bytes past
    // rx_index can be looked at. n must stay within rxbuff.
    std::string rx(int n) { return std::string(link_buffers(rig.link()).rxbuff, static_cast<std::size_t>(n)); }
    std::string left_queued() const { return std::string(rig.port.incoming.begin(), rig.port.incoming.end()); }
    // The messages the link showed, in order.
    const std::vector<std::string>& shown() const { return rig.shown(); }
    // strncpy fills the rest of the range with NULs, so a short command such as "b\r" leaves
    // nothing of an earlier "a0104\r" behind it. A text longer than txbuff_size - 1 would be cut.
    void set_command(const char* text) { std::strncpy(link_buffers(rig.link()).txbuff, text, txbuff_size - 1); }
    // Collects one earlier reply so that later tests can see what it leaves.
    void earlier_reply(std::string_view reply) {
        rig.port.queue(reply);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(getscom(rig.link(), line_breaks::dropped), 1);
    }
};

constexpr line_breaks dropped = line_breaks::dropped;
constexpr line_breaks blanks = line_breaks::as_blanks;

struct reply_case {
    const char* name;
    line_breaks breaks;
    // A std::string, not a C string, since one row has a NUL inside its reply.
    std::string incoming;
    std::string stored;  // rxbuff[0 .. rx_index)
    std::string left;    // still queued afterwards
};

// At most 30 characters are stored, but reading goes on to the prompt. 29 h's and the prompt make
// 30 and just fit. Of 40 L's the first 30 stay, the other 10 and the prompt are read and lost, and
// only "Z" is still queued. With breaks as blanks each CR and LF takes a place: 28 F's and the
// first two blanks fill the 30, so the next two blanks and the prompt are not stored.
const reply_case reply_cases[] = {
    {"prompt_alone", dropped, "?", "?", ""},
    {"ok", dropped, "OK?", "OK?", ""},
    // Line breaks as each screen and the self-test ask for them.
    {"breaks_dropped", reply_breaks(false, false), "12AB\r\n34CD\r\n?", "12AB34CD?", ""},
    {"breaks_dropped_in_test", reply_breaks(false, true), "12AB\r\n34CD\r\n?", "12AB34CD?", ""},
    {"breaks_blank_on_fault_screen", reply_breaks(true, false), "12AB\r\n34CD\r\n?", "12AB  34CD  ?", ""},
    {"breaks_dropped_on_fault_screen_in_test", reply_breaks(true, true), "12AB\r\n34CD\r\n?", "12AB34CD?", ""},
    {"first_prompt_ends_the_reply", dropped, "AB?CD?", "AB?", "CD?"},
    {"nul_stored_and_counted", dropped, std::string("A\0B?", 4), std::string("A\0B?", 4), ""},
    {"thirty_fit", dropped, std::string(29, 'h') + "?", std::string(29, 'h') + "?", ""},
    {"long_reply_read_to_its_prompt", dropped, std::string(40, 'L') + "?Z", std::string(30, 'L'), "Z"},
    {"long_reply_blanks_count_too", blanks, std::string(28, 'F') + "\r\n\r\n?", std::string(28, 'F') + "  ", ""},
};

// ExchangeFixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
struct GetscomReplies : ExchangeFixture, ::testing::WithParamInterface<reply_case> {};

TEST_P(GetscomReplies, StoresTheReplyUpToItsFirstPrompt) {
    const reply_case& c = GetParam();
    earlier_reply("0123456789012345678901234567?");  // a longer reply left its tail behind
    rig.port.queue(c.incoming);

    EXPECT_EQ(getscom(rig.link(), c.breaks), 1);
    const int n = link_buffers(rig.link()).rx_index;
    // An ASSERT, because n is used as a length and an index into rxbuff below.
    ASSERT_EQ(n, static_cast<int>(c.stored.size()));
    EXPECT_EQ(rx(n), c.stored);
    // The earlier reply makes this check count: after "OK?" n is 3, where the earlier reply had
    // put a '3', so a NUL there must have been written by this call.
    EXPECT_EQ(link_buffers(rig.link()).rxbuff[n], '\0');
    EXPECT_EQ(link_buffers(rig.link()).rxbuff[rxbuff_size - 1], '\0');
    EXPECT_EQ(left_queued(), c.left);
    EXPECT_TRUE(shown().empty()) << "no message is shown";
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, GetscomReplies, ::testing::ValuesIn(reply_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct timeout_case {
    const char* name;
    std::string incoming;
    int rx_index;
    std::string rxbuff;  // its first 17 bytes afterwards
};

// On a time-out the characters that came overwrite the start of the buffer and no NUL is put after
// them. "xy" replaces "01" of the earlier reply and rx_index is 2, while "23456789ABCDEF?" still
// stands behind it. Dropped line breaks touch neither the buffer nor the count.
const timeout_case timeout_cases[] = {
    {"nothing_came", "", 0, "0123456789ABCDEF?"},
    {"two_came", "xy", 2, "xy23456789ABCDEF?"},
    {"breaks_before_the_silence", "\r\n", 0, "0123456789ABCDEF?"},
};

struct GetscomTimeouts : ExchangeFixture, ::testing::WithParamInterface<timeout_case> {};

TEST_P(GetscomTimeouts, ReportInTheSlotAndLeaveTheEarlierTail) {
    const timeout_case& c = GetParam();
    earlier_reply("0123456789ABCDEF?");
    rig.port.queue(c.incoming);

    EXPECT_EQ(getscom(rig.link(), line_breaks::dropped), 0);
    EXPECT_EQ(link_buffers(rig.link()).rx_index, c.rx_index);
    EXPECT_EQ(rx(17), c.rxbuff);
    // The NUL that ended the earlier reply of 17 characters is still in its place.
    EXPECT_EQ(link_buffers(rig.link()).rxbuff[17], '\0');
    EXPECT_EQ(shown(), std::vector<std::string>{getscom_timeout});
}

INSTANTIATE_TEST_SUITE_P(Cases, GetscomTimeouts, ::testing::ValuesIn(timeout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeFixture, ATimeOutInALongReplyStillLeavesTheLastPositionNul) {
    // 35 characters and no prompt: 30 are stored, 5 are read without being stored, and then the
    // silence ends the call.
    rig.port.queue(std::string(35, 'Q'));
    EXPECT_EQ(getscom(rig.link(), line_breaks::dropped), 0);
    EXPECT_EQ(link_buffers(rig.link()).rx_index, 30);
    EXPECT_EQ(rx(30), std::string(30, 'Q'));
    EXPECT_EQ(link_buffers(rig.link()).rxbuff[30], '\0');
    EXPECT_EQ(std::strlen(link_buffers(rig.link()).rxbuff), 30u);
}

TEST_F(ExchangeFixture, AStreamWithoutAPromptEndsTheCollectionAsFailed) {
    // The limit counts characters read, not stored. Of the 601 queued 512 are read, which leaves
    // 88 Z's and the prompt, 89 in all.
    rig.port.queue(std::string(600, 'Z') + "?");
    EXPECT_EQ(getscom(rig.link(), line_breaks::dropped), 0);
    EXPECT_EQ(shown(), std::vector<std::string>{"No prompt after 512 characters: getscom, part 1"});
    EXPECT_EQ(link_buffers(rig.link()).rx_index, 30);
    EXPECT_EQ(link_buffers(rig.link()).rxbuff[30], '\0');
    EXPECT_EQ(left_queued().size(), 600u - 512u + 1u);  // the rest is not read
}

TEST_F(ExchangeFixture, ACommandIsSentWholeAndOnlyTheReplyIsCollected) {
    // The script gets the command without its CR, although the CR is sent and echoed too. Any
    // other command would be answered by a bare prompt, so "12AB?" also shows that the command
    // arrived whole.
    rig.port.echo_and_answer([](const std::string& command) {
        return command == "a0104" ? std::string("\r\n12AB\r\n?") : std::string("\r\n??");
    });
    set_command("a0104\r");
    // putscom returns how many characters failed, so 0 is success, the reverse of getscom, where 1
    // is success. It also takes the echoes off the queue, which is why none shows up in rxbuff.
    EXPECT_EQ(putscom(rig.link()), 0);
    EXPECT_EQ(rig.port.sent, "a0104\r");
    EXPECT_EQ(getscom(rig.link(), line_breaks::dropped), 1);
    EXPECT_STREQ(link_buffers(rig.link()).rxbuff, "12AB?");
    EXPECT_EQ(link_buffers(rig.link()).rx_index, 5);
    EXPECT_EQ(rig.port.receive_timeouts, 0);
}

TEST_F(ExchangeFixture, StaleInputOfAnyLengthIsGoneBeforeTheCommand) {
    // Late replies, far more than a serial driver holds.
    for (int i = 0; i < 10000; ++i) rig.port.queue("0104\r\n?");
    rig.port.echo_and_answer([](const std::string&) { return std::string("\r\n12AB\r\n?"); });
    // The discard has to come before the first character is sent: a stale byte left in the queue
    // would be read in place of an echo.
    const exchange_reply reply = exchange(rig.link(), "a0104\r", dropped);
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.text, "12AB?");
    // 10000 replies of 7 characters each. The echoes and the real reply are not among the
    // discarded.
    EXPECT_EQ(rig.port.discarded, 70000);
}

TEST_F(ExchangeFixture, AMissingEchoCostsOneTimeOutPerCharacterAndIsShownOnce) {
    set_command("a0104\r");
    // No responder is set, so no echo comes. The transmitter still works, so all six characters go
    // out, each waits out its own echo, and the six failures share one message.
    EXPECT_EQ(putscom(rig.link()), 6);
    EXPECT_EQ(rig.port.sent, "a0104\r");
    EXPECT_EQ(rig.port.receive_timeouts, 6);
    EXPECT_EQ(shown(), std::vector<std::string>{"Echo missing or wrong: putscom"});
}

TEST_F(ExchangeFixture, PutccomReturnsTheEchoAsItCame) {
    struct case_t {
        std::string echo;
        int16_t result;
    };
    // putccom sends 'a' in each case and hands back what came without comparing it. 0xC1 is 193,
    // which as a signed 8-bit value is 193 - 256 = -63.
    const case_t cases[] = {
        {"a", 'a'},
        {"z", 'z'},  // a wrong echo goes unnoticed
        {"\xC1", -63},  // sign-extended from 8 bits
        {"", 0},  // none came
    };
    for (const case_t& c : cases) {
        rig.port.incoming.clear();
        rig.port.responder = [echo = c.echo](uint8_t, std::deque<uint8_t>& in) {
            for (unsigned char e : echo) in.push_back(e);
        };
        EXPECT_EQ(putccom(rig.link(), 'a'), c.result) << "echo \"" << c.echo << "\"";
    }
    // Even the missing echo shows nothing here: putccom tells of it by its result alone, and the
    // message about echoes comes from putscom.
    EXPECT_TRUE(shown().empty());
}

TEST_F(ExchangeFixture, GetccomLeavesTheCharacterAloneOnATimeOut) {
    char ch = 'k';
    EXPECT_EQ(getccom(rig.link(), &ch), 0);
    EXPECT_EQ(ch, 'k');
    rig.port.queue("\x80");
    EXPECT_EQ(getccom(rig.link(), &ch), 1);
    // Plain char may be signed; without the cast 0x80 would then compare as -128.
    EXPECT_EQ(static_cast<unsigned char>(ch), 0x80);
}

TEST_F(ExchangeFixture, AStuckTransmitterIsReportedOnceAndTheCommandIsDropped) {
    rig.port.transmitter_stuck = true;
    set_command("a0104\r");
    EXPECT_EQ(putscom(rig.link()), 6);  // none of it went out
    EXPECT_EQ(rig.port.sent, "");
    EXPECT_EQ(rig.port.receive_timeouts, 0) << "no echo is waited for";
    EXPECT_EQ(shown(), std::vector<std::string>{not_ready});
}

TEST_F(ExchangeFixture, ATransmitterThatSticksMidCommandStopsTheRestOfIt) {
    // Echoes each character, then blocks the transmitter once two are in the sent text. Both
    // echoes have arrived by then, so no receive times out, and the four characters left are the
    // result of putscom.
    rig.port.responder = [this](uint8_t c, std::deque<uint8_t>& in) {
        in.push_back(c);
        if (rig.port.sent.size() == 2) rig.port.transmitter_stuck = true;
    };
    set_command("a0104\r");
    EXPECT_EQ(putscom(rig.link()), 4);  // "104" and the CR did not go out
    EXPECT_EQ(rig.port.sent, "a0");
    EXPECT_EQ(rig.port.receive_timeouts, 0);
    EXPECT_EQ(shown().size(), 1u);

    // Once it drains again the next command goes out whole.
    rig.port.transmitter_stuck = false;
    rig.port.responder = [](uint8_t c, std::deque<uint8_t>& in) { in.push_back(c); };
    set_command("b\r");
    putscom(rig.link());
    EXPECT_EQ(rig.port.sent, "a0b\r");
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(ExchangeFixture, InitUartProgramsTheLineAndFlushcomDiscardsAtMostTwo) {
    init_uart(rig.link());
    EXPECT_EQ(rig.port.programmed, 1);

    struct case_t {
        std::string pending;
        std::string left;
    };
    // "abc" is the row that shows the limit: two characters go and "c" stays for the next read.
    const case_t cases[] = {{"", ""}, {"a", ""}, {"ab", ""}, {"abc", "c"}};
    for (const case_t& c : cases) {
        rig.port.incoming.clear();
        rig.port.queue(c.pending);
        flushcom(rig.link());
        EXPECT_EQ(left_queued(), c.left) << "pending \"" << c.pending << "\"";
    }
    EXPECT_EQ(rig.port.receive_timeouts, 0) << "discarding never waits";
}


// What the port has to tell (a device server that set another line) is
// shown in the slot once, before the exchange that follows it.
TEST(ExchangeNotices, ThePortsNoticeIsShownOnceBeforeTheCommand) {
    struct telling_port final : testing::scripted_port {
        std::string notice = "Device server set 1200-7E1, not 9600-8N1: init_uart";
        // Hands the text over and leaves an empty string behind, so a second call has nothing to
        // tell and the second exchange below adds no message.
        std::string take_notice() override { return std::exchange(notice, std::string()); }
    };
    telling_port port;
    port.echo_and_answer([](const std::string&) { return "1234?"; });
    testing::message_recorder messages;
    serial_link link(port, messages);
    EXPECT_TRUE(exchange(link, "a0100\r", line_breaks::dropped).ok());
    EXPECT_TRUE(exchange(link, "a0100\r", line_breaks::dropped).ok());
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Device server set 1200-7E1, not 9600-8N1: init_uart"}));
}

}  // namespace
}  // namespace dorvan
