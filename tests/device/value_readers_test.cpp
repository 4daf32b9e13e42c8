#include "device/value_readers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "console/pacer.h"
#include "serial/exchange_steps.h"
#include "support/link_rig.h"

namespace dorvan {
namespace {

struct rig : testing::link_rig {
    data_item item;
    fault_words fwords = {};
    line_breaks breaks = line_breaks::dropped;

    rig() {
        item.loc = 'H';
        item.address = 0x0104;
        // No scripted reply contains this value, so finding it after a read proves that nothing
        // was stored.
        item.data = 0x0777;
    }
    // The last message the link showed, "" for none.
    std::string slot() const { return shown().empty() ? std::string() : shown().back(); }
    // The fault screen's replies store their line breaks as blanks.
    void on_fault_screen(bool yes) { breaks = yes ? line_breaks::as_blanks : line_breaks::dropped; }
    // A device that echoes and gives `reply` to every command.
    void answer(const std::string& reply) {
        // The reply is captured by value because the handler runs later, when a command arrives,
        // and the argument may be gone by then.
        port.echo_and_answer([reply](const std::string&) { return reply; });
    }
};

int messages(const rig& r) { return static_cast<int>(r.shown().size()); }

struct hc11_case {
    const char* reply;
    uint16_t data;
    bool message;
};

TEST(PeekHc11Data, TakesTheLeadingHexWordOfTheReply) {
    const hc11_case cases[] = {
        {"0104?", 0x0104, false},   {"\r\n0104\r\n?", 0x0104, false}, {"12345?", 0x1234, false},
        {"1f?", 0x001f, false},     {"ABCD?", 0xabcd, false},         {"?", 0x0777, true},
        {"zz12?", 0x0777, true},
        // Not four hex digits first: read as "%04x" reads (blanks skipped,
        // a sign, a 0x, fewer digits).
        {" 0104?", 0x0104, false},  {"0x1f?", 0x001f, false},         {"+abc?", 0x0abc, false},
        {"12g4?", 0x0012, false},   {"-001?", 0xffff, false},
    };
    for (const hc11_case& c : cases) {
        SCOPED_TRACE(c.reply);
        rig r;
        r.answer(c.reply);
        peek_hc11_data(r.link(), r.breaks, r.item);
        EXPECT_EQ(r.port.sent, "a0104\r");
        EXPECT_EQ(r.item.data, c.data);
        EXPECT_EQ(messages(r), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(r.slot(), "Hex data not found in Rx buffer: peek_hc11_data");
        }
    }
}

TEST(PeekHc11Data, SendsTheAddressAsFourDigits) {
    rig r;
    r.item.address = 0x42;
    r.answer("0001?");
    peek_hc11_data(r.link(), r.breaks, r.item);
    EXPECT_EQ(r.port.sent, "a0042\r");
}

TEST(PeekHc11Data, TimedOutReplyKeepsTheValueAndIgnoresOldBufferText) {
    for (const char* partial : {"", "1"}) {
        SCOPED_TRACE(partial);
        rig r;
        // An earlier reply left a readable word in the buffer.
        std::snprintf(link_buffers(r.link()).rxbuff, sizeof link_buffers(r.link()).rxbuff, "%s", "1234?");
        r.answer(partial);
        peek_hc11_data(r.link(), r.breaks, r.item);
        EXPECT_EQ(r.item.data, 0x0777);
        EXPECT_EQ(messages(r), 1);  // the time-out alone
        EXPECT_THAT(r.slot(), ::testing::StartsWith("Getccom returned FALSE value: getscom, part 1"));
    }
}

TEST(PeekTmsData, HandsTheAddressOverWaitsAndReadsTheDataRegister) {
    rig r;
    r.item.loc = 'T';
    r.item.address = 0x0012;
    // The command starting with "b" hands the address over and the other one reads the value, so
    // the first letter is enough to choose the reply.
    r.port.echo_and_answer([](const std::string& cmd) { return cmd[0] == 'b' ? "OK?" : "0200?"; });
    EXPECT_EQ(peek_tms_data(r.link(), r.pace, r.breaks, r.item), value_taken::fresh);
    EXPECT_EQ(r.port.sent, "b20360012\ra2010\r");
    EXPECT_EQ(r.item.data, 0x0200);
    // One pause of this length belongs to the read; the recording pacer notes the count.
    EXPECT_EQ(r.pace.counts, std::vector<int32_t>{tms_handover_count});
}

TEST(PeekTmsData, HandOverWithoutOkIsReportedAndTheReadStillFollows) {
    struct handover_case {
        const char* ack;
        int8_t fwords_flag;
    };
    // A leading blank; a line break that the fault screen stores as a blank.
    for (const handover_case& c : {handover_case{" OK?", 0}, handover_case{"\r\nOK?", 1}}) {
        // The acknowledgement has to stand at the very start of the buffer, so one blank before it
        // is enough to make the value unconfirmed. The value is stored all the same.
        SCOPED_TRACE(c.ack);
        rig r;
        r.on_fault_screen(c.fwords_flag != 0);
        r.port.echo_and_answer([&](const std::string& cmd) { return std::string(cmd[0] == 'b' ? c.ack : "0abc?"); });
        EXPECT_EQ(peek_tms_data(r.link(), r.pace, r.breaks, r.item), value_taken::unconfirmed);
        EXPECT_EQ(r.item.data, 0x0abc);
        EXPECT_EQ(messages(r), 1);
        EXPECT_THAT(r.slot(), ::testing::StartsWith("'OK?' not found in Rx buffer: peek_tms_data, part 1"));
    }
}

TEST(PeekTmsData, TimedOutHandOverIsReportedOnceAndTheReadStillFollows) {
    rig r;
    // "OK?" in the buffer from an earlier hand-over must not count as this one's.
    std::snprintf(link_buffers(r.link()).rxbuff, sizeof link_buffers(r.link()).rxbuff, "%s", "OK?");
    r.port.echo_and_answer([](const std::string& cmd) { return cmd[0] == 'b' ? "" : "0042?"; });
    EXPECT_EQ(peek_tms_data(r.link(), r.pace, r.breaks, r.item), value_taken::unconfirmed);
    EXPECT_EQ(r.item.data, 0x0042);
    EXPECT_EQ(messages(r), 1);
}

TEST(PeekTmsData, ReplyWithoutWordIsReportedAsPartTwo) {
    rig r;
    r.port.echo_and_answer([](const std::string& cmd) { return cmd[0] == 'b' ? "OK?" : "?"; });
    // A confirmed hand-over does not help if the read brings no word: the result is none and the
    // old value stays. The part number in the message tells which of the two exchanges failed.
    EXPECT_EQ(peek_tms_data(r.link(), r.pace, r.breaks, r.item), value_taken::none);
    EXPECT_EQ(r.item.data, 0x0777);
    EXPECT_THAT(r.slot(), ::testing::StartsWith("Hex data not found in Rx buffer: peek_tms_data, part 2"));
}

TEST(PeekFwords, ReadsFourWordsInAnyLayout) {
    struct fw_case {
        const char* reply;
        int8_t fwords_flag;
    };
    // Words end at a blank or after four digits, so the run-together reply splits as 0001, 8000,
    // 00ff, 1234. In the last case the line breaks are stored as blanks and separate the words.
    const fw_case cases[] = {
        {"0001 8000 00ff 1234?", 0},
        {"0001800000ff1234?", 0},  // run together: four digits a word
        {"0001\r\n8000\r\n00ff\r\n1234\r\n?", 1},
    };
    for (const fw_case& c : cases) {
        SCOPED_TRACE(c.reply);
        rig r;
        r.on_fault_screen(c.fwords_flag != 0);
        r.answer(c.reply);
        peek_fwords(r.link(), r.breaks, r.fwords);
        EXPECT_EQ(r.port.sent, "c\r");
        const uint16_t want[4] = {0x0001, 0x8000, 0x00ff, 0x1234};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.fwords[i], want[i]) << i;
        EXPECT_EQ(messages(r), 0);
    }
}

TEST(PeekFwords, IncompleteReplyChangesNoWord) {
    for (const char* reply : {"0001 0002 0003?", "?", ""}) {
        SCOPED_TRACE(reply);
        rig r;
        for (int i = 0; i < 4; ++i) r.fwords[i] = static_cast<uint16_t>(0x10 + i);
        std::snprintf(link_buffers(r.link()).rxbuff, sizeof link_buffers(r.link()).rxbuff, "%s", "aaaa bbbb cccc dddd?");
        r.answer(reply);
        peek_fwords(r.link(), r.breaks, r.fwords);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.fwords[i], 0x10 + i);
        EXPECT_EQ(messages(r), 1);
        if (reply[0] != '\0') {
            EXPECT_THAT(r.slot(), ::testing::StartsWith("Hex data not found in Rx buffer: peek_fwords"));
        }
    }
}

}  // namespace
}  // namespace dorvan
