// The telnet layer of an rfc2217:// port, bytes in and bytes out.
#include "serial/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvan {
namespace {

using namespace telnet;

// Takes ints so that a case can mix letters, telnet codes and values above 127 without a cast at
// each one. The string is built by count, so a NUL inside it stays a byte like the others.
std::string b(std::initializer_list<int> bytes) {
    std::string s;
    for (int v : bytes) s += static_cast<char>(v);
    return s;
}

std::string cmd(int verb, int option) { return b({iac, verb, option}); }

// Wraps a body in IAC SB, the com port option, and IAC SE. The body goes in as given: a 255 in it
// is not doubled here, so a case that wants one as data writes `iac` twice.
std::string com(std::initializer_list<int> body) {
    std::string s = b({iac, sb, opt_com_port});
    for (int v : body) s += static_cast<char>(v);
    return s + b({iac, se});
}

// 9600 8N1, no flow control, RTS on, DTR off.
const std::string settings = com({1, 0, 0, 0x25, 0x80}) + com({2, 8}) + com({3, 1}) + com({4, 1}) + com({5, 1}) +
                             com({5, 11}) + com({5, 9});

// What ser2net sends when a client connects to a telnet(rfc2217) accepter.
const std::string ser2net_greeting = cmd(will, opt_sga) + cmd(do_, opt_sga) + cmd(will, 1) + cmd(dont, 1) +
                                     cmd(do_, opt_binary) + cmd(will, opt_binary) + cmd(do_, opt_com_port) +
                                     com({107, 0}) + com({101, 0, 0, 0x25, 0x80});

// The line settings go out in the same burst as the option requests, before the server has said a
// word.
TEST(Rfc2217Codec, OpensWithBinaryBothWaysTheComPortOptionAndTheLineOfALocalPort) {
    rfc2217_codec codec;
    EXPECT_EQ(codec.opening(), cmd(will, opt_binary) + cmd(do_, opt_binary) + cmd(will, opt_com_port) + settings);
    EXPECT_EQ(codec.line_settings(), settings);
    // Nothing has been decoded yet, so both directions count as binary from the moment they are
    // asked for, until the server refuses.
    EXPECT_TRUE(codec.binary_out());
    EXPECT_TRUE(codec.binary_in());
}

// One conversation: `before` brings the codec into a state, then `in` is decoded and both outputs
// are compared.
struct decode_case {
    const char* name;
    std::string before;  // taken in first, its results not checked
    std::string in;
    std::string data;    // the device's bytes that come out
    std::string reply;   // what goes back to the server
};

// Each case runs twice on a fresh codec, whole and one byte per call, so a half-read command must
// survive from one decode() to the next. For 'a', IAC, IAC, 'b' the split falls between the two
// IACs, and one 255 must still come out.
TEST(Rfc2217Codec, PassesTheDevicesBytesAloneAndAnswersTheServerHoweverTheBytesAreSplit) {
    const std::string agreed = cmd(do_, opt_binary) + cmd(will, opt_binary) + cmd(do_, opt_com_port);
    const decode_case cases[] = {
        {"a reply as it stands", "", "a0104\r00ff\r\n?", "a0104\r00ff\r\n?", ""},
        {"8-bit bytes and NUL", "", b({0x80, 0xfe, 0, 0x7f}), b({0x80, 0xfe, 0, 0x7f}), ""},
        {"a doubled IAC is one 255", "", b({'a', iac, iac, 'b'}), b({'a', 255, 'b'}), ""},
        {"commands go", "", b({'a', iac, 241, 'b', iac, 249, 'c', iac, 242, iac, 246, 'd'}), "abcd", ""},
        {"ser2net's greeting", "", ser2net_greeting + "OK?", "OK?",
         cmd(do_, opt_sga) + cmd(will, opt_sga) + cmd(dont, 1) + settings},
        {"an agreement is not answered again", agreed, agreed + "x", "x", ""},
        {"unknown options refused", "", cmd(do_, 24) + cmd(will, 5) + "?", "?", cmd(wont, 24) + cmd(dont, 5)},
        {"refusing what is off is not answered", "", cmd(dont, 24) + cmd(wont, 5), "", ""},
        {"a subnegotiation with a doubled IAC", "", com({101, 0, 0, iac, iac, iac, iac}) + "1", "1", ""},
        {"an unknown subnegotiation", "", b({iac, sb, 24, 0, 'x', 't', 'e', 'r', 'm', iac, se}) + "2", "2", ""},
        {"a subnegotiation cut short by a command", "", b({iac, sb, opt_com_port, 107, iac, will, 5}) + "3", "3",
         cmd(dont, 5)},
        {"binary in refused: CR NUL is CR", "", cmd(wont, opt_binary) + b({'\r', 0, 'x', '\r', '\n'}), "\rx\r\n", ""},
        {"binary in on: CR NUL stays", agreed, b({'\r', 0, 'x'}), b({'\r', 0, 'x'}), ""},
        {"binary in taken back", agreed, cmd(wont, opt_binary) + b({'\r', 0}), "\r", cmd(dont, opt_binary)},
    };
    for (const decode_case& c : cases) {
        for (bool byte_by_byte : {false, true}) {
            rfc2217_codec codec;
            // The returned bytes are dropped, but the call matters: with the requests made, the
            // server's DO and WILL for binary are answers to them and draw no reply.
            codec.opening();
            std::string data, reply;
            codec.decode(c.before, data, reply);
            // decode() appends to both strings, so what `before` produced has to go before the
            // results are compared.
            data.clear();
            reply.clear();
            if (byte_by_byte) {
                // The view carries its length, so a NUL is passed on as one byte and not as an
                // empty string.
                for (char ch : c.in) codec.decode(std::string_view(&ch, 1), data, reply);
            } else {
                codec.decode(c.in, data, reply);
            }
            EXPECT_EQ(data, c.data) << c.name << (byte_by_byte ? ", byte by byte" : "");
            EXPECT_EQ(reply, c.reply) << c.name << (byte_by_byte ? ", byte by byte" : "");
        }
    }
}

// The server answers a setting under its own code plus 100: 1 comes back as 101, 5 as 105.
TEST(Rfc2217Codec, KeepsWhatTheServerAnsweredToTheLineSettings) {
    rfc2217_codec codec;
    codec.opening();
    std::string data, reply;
    codec.decode(ser2net_greeting + com({102, 8}) + com({103, 1}) + com({104, 1}) + com({105, 1}) + com({107, 0x30}),
                 data, reply);
    EXPECT_TRUE(codec.com_port_agreed());
    // The rate is four bytes, high byte first: 0x25 * 256 + 0x80 = 9472 + 128 = 9600.
    EXPECT_EQ(codec.answers().baud, 9600u);
    EXPECT_EQ(codec.answers().data_bits, 8);
    EXPECT_EQ(codec.answers().parity, 1);
    EXPECT_EQ(codec.answers().stop_bits, 1);
    EXPECT_EQ(codec.answers().flow_out, 1);
}

// What the server confirmed of the line, from what it said.
TEST(Rfc2217Codec, TellsWhatTheServerConfirmedOfTheLine) {
    // The flow control and RTS/DTR answers (105) are left out: the first case is confirmed without
    // them.
    const std::string ours = com({101, 0, 0, 0x25, 0x80}) + com({102, 8}) + com({103, 1}) + com({104, 1});
    // A refusal outweighs matching answers, and one differing answer is enough for `other` even
    // when the rest are missing. The line is spelt out only when all four answers are there and
    // can be written: 0x04b0 is 1200, while stop bits 3 (1.5) has no such form.
    const struct {
        const char* name;
        std::string server;
        line_confirmation state;
        const char* trace_line;  // the line as answered, "" when not known
        const char* slot;
    } cases[] = {
        {"every setting as asked", cmd(do_, opt_com_port) + ours, line_confirmation::confirmed, "9600-8N1", ""},
        {"nothing answered", cmd(do_, opt_com_port), line_confirmation::unconfirmed, "", ""},
        {"the baud rate alone", cmd(do_, opt_com_port) + com({101, 0, 0, 0x25, 0x80}), line_confirmation::unconfirmed,
         "", ""},
        {"the option refused", cmd(dont, opt_com_port) + ours, line_confirmation::refused, "",
         "Device server refused the line settings: init_uart"},
        {"1200 7E1", cmd(do_, opt_com_port) + com({101, 0, 0, 0x04, 0xb0}) + com({102, 7}) + com({103, 3}) + com({104, 1}),
         line_confirmation::other, "1200-7E1", "Device server set 1200-7E1, not 9600-8N1: init_uart"},
        {"another parity alone", cmd(do_, opt_com_port) + com({103, 2}), line_confirmation::other, "",
         "Device server set other settings, not 9600-8N1: init_uart"},
        {"1.5 stop bits", cmd(do_, opt_com_port) + com({101, 0, 0, 0x25, 0x80}) + com({102, 8}) + com({103, 1}) +
                               com({104, 3}),
         line_confirmation::other, "", "Device server set other settings, not 9600-8N1: init_uart"},
    };
    for (const auto& c : cases) {
        rfc2217_codec codec;
        codec.opening();
        std::string data, reply;
        codec.decode(c.server, data, reply);
        const confirmed_line line = line_confirmed(codec);
        EXPECT_EQ(line.state, c.state) << c.name;
        const std::string answered = line.known ? std::to_string(line.baud) + "-" + std::to_string(line.data_bits) +
                                                      line.parity + std::to_string(line.stop_bits)
                                                : "";
        EXPECT_EQ(answered, c.trace_line) << c.name;
        EXPECT_EQ(line_slot_notice(line), c.slot) << c.name;
        // The two notices must speak or stay silent together; the wording of the longer one is not
        // checked here.
        EXPECT_EQ(line_notice("rfc2217://h:1", line).empty(), std::string(c.slot).empty()) << c.name;
    }
}

// encode() and line_settings() depend on what decode() has learned. Outside binary a CR goes out
// as CR NUL, so that the far end does not read it as part of a line end.
TEST(Rfc2217Codec, EncodesDataBytesAndFollowsWhatTheServerRefused) {
    struct case_t {
        const char* name;
        std::string server;
        uint8_t c;
        std::string wire;
        bool settings;  // whether line settings still go out
    } cases[] = {
        {"a letter", "", 'a', "a", true},
        {"IAC doubled", "", 0xff, b({iac, iac}), true},
        {"CR in binary", cmd(do_, opt_binary), '\r', "\r", true},
        {"NUL in binary", "", 0, b({0}), true},
        {"CR when binary out is refused", cmd(dont, opt_binary), '\r', b({'\r', 0}), true},
        {"the option refused", cmd(dont, opt_com_port), 'a', "a", false},
    };
    for (const case_t& c : cases) {
        rfc2217_codec codec;
        codec.opening();
        std::string data, reply;
        codec.decode(c.server, data, reply);
        // Each answer here settles a request of ours, and answering it again could start a loop.
        EXPECT_EQ(reply, "") << c.name;
        EXPECT_EQ(codec.encode(c.c), c.wire) << c.name;
        // Refusing binary leaves the settings in place; only refusing the com port option empties
        // them.
        EXPECT_EQ(codec.line_settings().empty(), !c.settings) << c.name;
    }
}

TEST(Rfc2217Codec, ANewConnectionStartsTheNegotiationAfresh) {
    rfc2217_codec codec;
    codec.opening();
    std::string data, reply;
    codec.decode(cmd(dont, opt_binary) + cmd(dont, opt_com_port) + com({101, 0, 0, 0x4b, 0}), data, reply);
    // Shows that the refusal took hold, without which the check after the second opening() would
    // prove nothing.
    ASSERT_EQ(codec.encode('\r'), b({'\r', 0}));
    codec.opening();
    EXPECT_EQ(codec.encode('\r'), "\r");
    EXPECT_EQ(codec.line_settings(), settings);
    // 0 stands for a rate not answered on this connection.
    EXPECT_EQ(codec.answers().baud, 0u);
}

}  // namespace
}  // namespace dorvan

namespace dorvan {
namespace {

TEST(Rfc2217Codec, AServerThatNegotiatesForEverIsAnsweredWithinABoundedWindow) {
    rfc2217_codec codec;
    codec.opening();
    std::string data, reply;
    codec.decode(ser2net_greeting, data, reply);
    // The greeting earns answers of its own, which are taken off before the bound is applied.
    const size_t greeting_reply = reply.size();
    // The option turned on and off, and options refused, without end.
    const std::string storm = cmd(do_, opt_com_port) + cmd(dont, opt_com_port) + cmd(do_, 7) + cmd(will, 44);
    // Each round holds four requests. Answering just the two unknown options each time would add 6
    // bytes a round, 600,000 in all, so the bound fails unless the codec stops replying.
    for (int i = 0; i < 100000; ++i) codec.decode(storm, data, reply);
    EXPECT_EQ(data, "");
    // A window's worth of answers at most: each the longest there is, a
    // WILL with the line settings again.
    EXPECT_LE(reply.size() - greeting_reply, max_option_requests * (3 + settings.size()));
    // The device's bytes still pass, and a new connection negotiates afresh.
    codec.decode("ok?", data, reply);
    EXPECT_EQ(data, "ok?");
    // Opening again also renews the window, so the refusal of option 7 is sent once more.
    codec.opening();
    reply.clear();
    codec.decode(cmd(do_, 7), data, reply);
    EXPECT_EQ(reply, cmd(wont, 7));
}

// Code 105 carries several kinds of answer, told apart by value. Each kind keeps one latest value
// instead of a growing list.
TEST(Rfc2217Codec, KeepsTheLatestControlAnswerOfEachKindHoweverManyCome) {
    rfc2217_codec codec;
    codec.opening();
    std::string data, reply;
    for (int i = 0; i < 100000; ++i) codec.decode(com({105, 11}), data, reply);
    // 12 replaces the 11 repeated above, as both concern RTS. The closing 7 must leave all five
    // fields as they are, DTR's 9 included.
    codec.decode(com({105, 9}) + com({105, 3}) + com({105, 6}) + com({105, 16}) + com({105, 12}) + com({105, 7}),
                 data, reply);
    const com_port_answers& a = codec.answers();
    EXPECT_EQ(a.rts, 12);
    EXPECT_EQ(a.dtr, 9);
    EXPECT_EQ(a.flow_out, 3);
    EXPECT_EQ(a.break_state, 6);
    EXPECT_EQ(a.flow_in, 16);
    EXPECT_EQ(data, "");
    EXPECT_EQ(reply, "");
}

}  // namespace
}  // namespace dorvan
