// What each fault switch does to the bytes the simulated PCU sends back.
#include <gtest/gtest.h>

#include <string>

#include "sim/pcu_model.h"

namespace dorvan {
namespace {

// Builds a model with known answers: address 0104 reads 00ff and the four fault words read 0001,
// 0002, 8000 and ffff. The expected strings in the tests below rest on these values. The switches
// are set after the pins, and a setting that does not parse fails the calling test.
pcu_model model_with(const fault_switches& f) {
    pcu_model m;
    std::string error;
    for (const char* s : {"hc11 0104=00ff", "fword 0=0001", "fword 1=0002", "fword 2=8000", "fword 3=ffff"}) {
        value_setting v;
        EXPECT_TRUE(parse_value_setting(s, v, error));
        m.pin(v);
    }
    m.faults = f;
    return m;
}

// Twelve CR LF pairs, 24 bytes, which the flood switch puts between the echo and the reply.
std::string flood() {
    std::string s;
    for (int i = 0; i < 12; ++i) s += "\r\n";
    return s;
}

TEST(FaultSwitches, ChangeTheBytesAsDocumented) {
    using std::string;
    const struct {
        const char* name;
        // A lambda without captures converts to this plain function pointer, so each row can
        // switch on just the faults it needs.
        void (*set)(fault_switches&);
        const char* sent;
        // A string with an explicit length, since the NUL rows would otherwise end at the NUL: 6
        // bytes of echo, the NUL and 7 of reply make 14. There the literal is split after \0
        // because an octal escape takes up to three digits and would swallow the "00" of "00ff".
        string expected;
    } cases[] = {
        {"none", [](fault_switches&) {}, "a0104\r", "a0104\r00ff\r\n?"},
        {"no echo", [](fault_switches& f) { f.no_echo = true; }, "a0104\r", "00ff\r\n?"},
        {"no reply", [](fault_switches& f) { f.no_reply = true; }, "a0104\r", "a0104\r"},
        {"silent", [](fault_switches& f) { f.silent = true; }, "a0104\r", ""},
        {"upper case", [](fault_switches& f) { f.upper_case = true; }, "a0104\r", "A0104\r00FF\r\n?"},
        {"upper case echo test", [](fault_switches& f) { f.upper_case = true; }, "0aa55\r", "0AA55\r0AA55\r\n?"},
        {"no OK on hand-over", [](fault_switches& f) { f.no_ok = true; }, "b203600a5\r", "b203600a5\r?"},
        {"no OK: other writes", [](fault_switches& f) { f.no_ok = true; }, "b01060001\r", "b01060001\rOK?"},
        {"fault word breaks", [](fault_switches& f) { f.fword_breaks = true; }, "c\r",
         "c\r0001\r\n0002\r\n8000\r\nffff\r\n?"},
        {"fault words plain", [](fault_switches&) {}, "c\r", "c\r0001 0002 8000 ffff\r\n?"},
        {"CR LF flood", [](fault_switches& f) { f.crlf_flood = true; }, "a0104\r", "a0104\r" + flood() + "00ff\r\n?"},
        {"NUL", [](fault_switches& f) { f.nul_bytes = true; }, "a0104\r", string("a0104\r\0" "00ff\r\n?", 14)},
        {"NUL on OK", [](fault_switches& f) { f.nul_bytes = true; }, "b01060001\r", string("b01060001\r\0OK?", 14)},
        {"slow is the host's", [](fault_switches& f) { f.slow_char_ms = 50; }, "a0104\r", "a0104\r00ff\r\n?"},
        {"a blank after the prompt", [](fault_switches& f) { f.after_prompt = " "; }, "a0104\r", "a0104\r00ff\r\n? "},
        {"CR LF after the prompt", [](fault_switches& f) { f.after_prompt = "\r\n"; }, "a0104\r",
         "a0104\r00ff\r\n?\r\n"},
        {"after the OK prompt", [](fault_switches& f) { f.after_prompt = "\r\n"; }, "b01060001\r", "b01060001\rOK?\r\n"},
        {"after two prompts", [](fault_switches& f) { f.after_prompt = " "; }, "a0104\rc\r",
         "a0104\r00ff\r\n? c\r0001 0002 8000 ffff\r\n? "},
        {"no prompt, nothing after it", [](fault_switches& f) { f.after_prompt = " "; f.no_reply = true; }, "a0104\r",
         "a0104\r"},
    };
    for (const auto& c : cases) {
        fault_switches f;
        c.set(f);
        // A new model for each row, so that a write or a fault in one cannot reach the next.
        pcu_model m = model_with(f);
        EXPECT_EQ(m.feed(c.sent), c.expected) << c.name;
    }
}

TEST(FaultSwitches, NoOkStillHandsTheAddressOver) {
    fault_switches f;
    f.no_ok = true;
    pcu_model m = model_with(f);
    // The answer is ignored; what counts is that the write took effect although its OK was held
    // back. The next read shows it: 12a5 ends in the a5 written here.
    m.feed("b203600a5\r");
    EXPECT_EQ(m.feed("a2012\r"), "a2012\r12a5\r\n?");
}

TEST(FaultSwitches, LongRepliesOverflowAThirtyCharacterBuffer) {
    fault_switches f;
    f.long_replies = true;
    for (const char* sent : {"a0104\r", "b01060001\r", "c\r"}) {
        pcu_model m = model_with(f);
        const std::string out = m.feed(sent);
        // The echo has the length of what was sent, so cutting that many characters leaves the
        // reply with its prompt.
        const std::string reply = out.substr(std::string(sent).size());
        ASSERT_FALSE(reply.empty());
        // The first '?' being the last character proves both that there is one prompt and that
        // nothing follows it.
        EXPECT_EQ(reply.find('?'), reply.size() - 1) << "one prompt, at the end: " << sent;
        // The prompt is not counted: the text before it alone must exceed 30 characters.
        EXPECT_GT(reply.size() - 1, 30u) << sent;
    }
    pcu_model m = model_with(f);
    // Skips the six characters of the echo "a0104\r" and takes the four digits after it.
    EXPECT_EQ(m.feed("a0104\r").substr(6, 4), "00ff") << "the word still comes first";
}

TEST(FaultSwitches, GarbageIsMixedIntoRepliesOnly) {
    fault_switches f;
    f.garbage = true;
    // Two models with the same faults get the same commands in step, so their garbage must agree
    // byte for byte. The third, without faults, supplies the text that must remain once the
    // garbage is removed. All three keep their state through the loop, so each command has to go
    // to all of them.
    pcu_model a = model_with(f), b = model_with(f), clean = model_with({});
    for (const char* sent : {"a0104\r", "c\r", "b203600a5\r", "0aa55\r", "a0104\r"}) {
        const std::string out = a.feed(sent);
        EXPECT_EQ(out, b.feed(sent)) << "deterministic: " << sent;
        const std::string expected = clean.feed(sent);
        const size_t echo = std::string(sent).size();
        // Without the echo in full, the substr calls below could start past the end and throw.
        ASSERT_GE(out.size(), echo);
        EXPECT_EQ(out.substr(0, echo), expected.substr(0, echo)) << "echo untouched: " << sent;

        std::string stripped;
        int stray = 0;
        for (char c : out.substr(echo)) {
            // Sorting the bytes by is_garbage_byte gives the real reply back only if no garbage
            // byte is also a character of a reply.
            if (is_garbage_byte(static_cast<uint8_t>(c))) ++stray;
            else stripped += c;
        }
        EXPECT_GE(stray, 1) << sent;
        EXPECT_EQ(stripped, expected.substr(echo)) << sent;
        EXPECT_EQ(out.back(), '?');
        // Garbage must neither contain a '?' nor follow the prompt, as a second or hidden prompt
        // would mislead a reader that waits for it.
        EXPECT_EQ(out.find('?'), out.size() - 1) << sent;
    }
}

TEST(FaultSwitches, CombinedSilenceWinsOverEverythingElse) {
    fault_switches f;
    f.silent = true;
    f.garbage = f.crlf_flood = f.long_replies = f.upper_case = true;
    pcu_model m = model_with(f);
    EXPECT_EQ(m.feed("a0104\rc\r"), "");
    // Both commands are counted although no byte came back: silence suppresses the output, not the
    // execution.
    EXPECT_EQ(m.exchanges(), 2u) << "commands still run";
}

}  // namespace
}  // namespace dorvan
