#include "device/comm_self_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/pacer.h"
#include "support/console_dialog.h"
#include "serial/exchange_steps.h"
#include "support/link_rig.h"

namespace dorvan {
namespace {

// The three diagnostic rows, and the last message the link showed during
// the part (what the slot holds), as seen at one Enter wait.
struct snapshot {
    std::string title, sent_received, result, slot;
};

struct rig : testing::link_rig {
    testing::console_dialog dialog{10};
    std::vector<snapshot> at_enter;  // one per part
    std::size_t shown_before = 0;

    rig() {
        dialog.at_enter = [this] {
            const std::string slot = shown().size() > shown_before ? shown().back() : std::string();
            shown_before = shown().size();
            at_enter.push_back({dialog.row(0), dialog.row(1), dialog.row(2), slot});
        };
    }
    // A device answering each command by its text (the CR not included).
    void device(std::function<std::string(const std::string&)> reply) {
        port.echo_and_answer([reply](const std::string& cmd) { return reply(cmd); });
    }
    void self_test() { comm_self_test(link(), pace, dialog); }
    int messages() const { return static_cast<int>(shown().size()); }
};

std::string good_pcu(const std::string& cmd) {
    if (cmd == "0aa55") return "0aa55?";
    if (cmd == "b203600a5") return "OK?";
    if (cmd == "a2012") return "12a5?";
    return "?";
}

TEST(CommSelfTest, GoodDevicePassesBothParts) {
    rig r;
    r.device(good_pcu);
    r.self_test();
    ASSERT_EQ(r.at_enter.size(), 2u);
    EXPECT_THAT(r.at_enter[0].title, ::testing::StartsWith("Part 1: Testing communications with HC11..."));
    // txbuff and the adjusted reply end in CR: each line's CR sends the
    // cursor back to column 1 without blanking anything.
    EXPECT_THAT(r.at_enter[0].sent_received, ::testing::StartsWith("Tx Buffer Sent: 0aa55"));
    EXPECT_EQ(r.at_enter[0].sent_received.substr(30, 25), "Rx Buffer Received: 0aa55");
    EXPECT_THAT(r.at_enter[0].result, ::testing::StartsWith("HC11 comm. test results: PASS! Press [ENTER] to continue."));
    EXPECT_THAT(r.at_enter[1].title, ::testing::StartsWith("Part 2: Testing communications with TMS320..."));
    EXPECT_THAT(r.at_enter[1].sent_received, ::testing::StartsWith("TMS320 Address Sent: 00a5"));
    EXPECT_EQ(r.at_enter[1].sent_received.substr(30, 25), "TMS320 Address Echo: 00a5");
    EXPECT_THAT(r.at_enter[1].result, ::testing::StartsWith("TMS320 comm. test results: PASS! Press [ENTER] to continue."));
    EXPECT_EQ(r.port.sent, "0aa55\rb203600a5\ra2012\r");
    EXPECT_EQ(r.messages(), 0);
    EXPECT_EQ(r.pace.counts, std::vector<int32_t>{tms_handover_count});
    // Both parts leave the diagnostic area blank.
    for (int line : {0, 1, 2}) EXPECT_EQ(r.dialog.row(line), std::string(80, ' ')) << line;
}

struct verdict_case {
    const char* name;
    std::function<std::string(const std::string&)> reply;
    const char* part1;
    const char* part2;
    std::vector<std::string> slot_messages;  // shown last in each part, "" for none
    int messages;
};

TEST(CommSelfTest, Verdicts) {
    const std::string hex = "Hex data not found in Rx buffer: comm_self_test";
    const std::string no_ok = "'OK?' not found in Rx buffer: comm_self_test";
    const verdict_case cases[] = {
        {"upper-case echo parses but differs",
         [](const std::string& c) { return c == "0aa55" ? "0AA55?" : good_pcu(c); }, "FAIL", "PASS", {"", ""}, 0},
        {"prompt alone", [](const std::string& c) { return c == "0aa55" ? "?" : good_pcu(c); }, "FAIL", "PASS",
         {hex, ""}, 1},
        {"line ends in the echo are dropped",
         [](const std::string& c) { return c == "0aa55" ? "\r\n0aa\r\n55\r\n?" : good_pcu(c); }, "PASS", "PASS",
         {"", ""}, 0},
        {"only the low byte of the echo counts",
         [](const std::string& c) { return c == "a2012" ? "ffa5?" : good_pcu(c); }, "PASS", "PASS", {"", ""}, 0},
        {"wrong address echoed", [](const std::string& c) { return c == "a2012" ? "00a6?" : good_pcu(c); }, "PASS",
         "FAIL", {"", ""}, 0},
        {"no acknowledgement but a correct echo",
         [](const std::string& c) { return c == "b203600a5" ? "NO?" : good_pcu(c); }, "PASS", "PASS", {"", no_ok},
         1},
        {"echo read without a word", [](const std::string& c) { return c == "a2012" ? "?" : good_pcu(c); }, "PASS",
         "FAIL", {"", hex}, 1},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.name);
        rig r;
        r.device(c.reply);
        r.self_test();
        ASSERT_EQ(r.at_enter.size(), 2u);
        EXPECT_EQ(r.at_enter[0].result.substr(25, 4), c.part1);
        EXPECT_EQ(r.at_enter[1].result.substr(27, 4), c.part2);
        for (int part = 0; part < 2; ++part)
            EXPECT_EQ(r.at_enter[part].slot, c.slot_messages[part]) << "part " << part + 1;
        EXPECT_EQ(r.messages(), c.messages);
    }
}

TEST(CommSelfTest, ACompleteReplyAfterAWrongEchoIsShownAdjusted) {
    rig r;
    // The monitor echoes one character of the echo command wrong, then
    // replies in full; the rest of the test goes as on a good device.
    r.port.responder = [line = std::string()](uint8_t c, std::deque<uint8_t>& in) mutable {
        in.push_back(line == "0a" ? 'x' : c);
        if (c != '\r') {
            line.push_back(static_cast<char>(c));
            return;
        }
        for (unsigned char b : good_pcu(line)) in.push_back(b);
        line.clear();
    };
    r.self_test();
    ASSERT_EQ(r.at_enter.size(), 2u);
    EXPECT_EQ(r.at_enter[0].sent_received.substr(30, 26), "Rx Buffer Received: 0aa55 ") << "the prompt became CR";
    EXPECT_EQ(r.at_enter[0].result.substr(25, 4), "FAIL") << "a wrong echo fails the part";
    EXPECT_THAT(r.at_enter[0].slot, ::testing::StartsWith("Echo missing or wrong: putscom"));
    EXPECT_EQ(r.at_enter[1].result.substr(27, 4), "PASS");
}

TEST(CommSelfTest, WrongEchoShowsZeroWhenNoWordCame) {
    rig r;
    r.device([](const std::string& c) { return c == "a2012" ? "?" : good_pcu(c); });
    r.self_test();
    ASSERT_EQ(r.at_enter.size(), 2u);
    EXPECT_EQ(r.at_enter[1].sent_received.substr(30, 25), "TMS320 Address Echo: 0000");
}

TEST(CommSelfTest, SilentDeviceFailsBothPartsWhateverTheBufferHeld) {
    rig r;
    // What a passing part 1 would have left: its own adjusted echo, whose
    // first word has the test address in its low byte.
    std::snprintf(link_buffers(r.link()).rxbuff, sizeof link_buffers(r.link()).rxbuff, "%s", "0aa55\r");
    r.device([](const std::string&) { return ""; });
    r.self_test();
    ASSERT_EQ(r.at_enter.size(), 2u);
    EXPECT_EQ(r.at_enter[0].result.substr(25, 4), "FAIL");
    EXPECT_EQ(r.at_enter[1].result.substr(27, 4), "FAIL");
    // Nothing stale on the Rx line.
    EXPECT_EQ(r.at_enter[0].sent_received.substr(30, 30), "Rx Buffer Received:           ");
    EXPECT_EQ(r.at_enter[1].sent_received.substr(30, 25), "TMS320 Address Echo: 0000");
    // Part 1: time-out, no word; part 2: time-out, no OK, time-out, no word.
    EXPECT_EQ(r.messages(), 6);
}

TEST(CommSelfTest, PartialReplyIsJudgedOnlyOnWhatArrived) {
    rig r;
    std::snprintf(link_buffers(r.link()).rxbuff, sizeof link_buffers(r.link()).rxbuff, "%s", "0aa55\r");
    // Part 1's echo stops after two characters; part 2 is fine.
    r.device([](const std::string& c) { return c == "0aa55" ? std::string("0a") : good_pcu(c); });
    r.self_test();
    ASSERT_EQ(r.at_enter.size(), 2u);
    EXPECT_EQ(r.at_enter[0].sent_received.substr(30, 26), "Rx Buffer Received: 0a    ");
    EXPECT_EQ(r.at_enter[0].result.substr(25, 4), "FAIL");
    EXPECT_EQ(r.at_enter[1].result.substr(27, 4), "PASS");
}

// Line breaks in the replies, as the fault screen's monitor may send them,
// are dropped: the test judges the words alone.
TEST(CommSelfTest, RepliesWithLineBreaksPassAsWithout) {
    rig r;
    r.device([](const std::string& c) {
        const std::string g = good_pcu(c);
        return "\r\n" + g.substr(0, g.size() - 1) + "\r\n?";
    });
    r.self_test();
    ASSERT_EQ(r.at_enter.size(), 2u);
    EXPECT_EQ(r.at_enter[0].result.substr(25, 4), "PASS");
    EXPECT_EQ(r.at_enter[1].result.substr(27, 4), "PASS");
    EXPECT_EQ(r.messages(), 0);
}

}  // namespace
}  // namespace dorvan
