/*
 * Feeds command text to a simulated monitor and compares echo and reply byte for byte, then
 * samples the time-dependent values it serves when nothing is pinned. Characters collect across
 * feed calls until a carriage return executes them, so a test may send a line, a fragment or one
 * character. Pins and writes hold a location at a fixed value; the rest is computed from the time
 * set by set_time or advance. The word written to 0x2036 links the two memories, as it selects the
 * TMS320 word that 0x2010 reads and writes.
 */
#include "sim/pcu_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/pcu_animation.h"

namespace dorvan {
namespace {

// A text that does not parse fails the test, but v is still returned and the test goes on:
// ASSERT_TRUE cannot be used in a function that returns a value.
value_setting setting(const char* text) {
    value_setting v;
    std::string error;
    EXPECT_TRUE(parse_value_setting(text, v, error)) << text << ": " << error;
    return v;
}

pcu_model pinned_model() {
    pcu_model m;
    // Address 00ff has letters in it, so it can also be asked for as 00FF, and the four fault
    // words all differ, so a reply in the wrong order would show.
    for (const char* s : {"hc11 0104=00ff", "hc11 00ff=1234", "fword 0=0001", "fword 1=0002", "fword 2=8000",
                          "fword 3=ffff", "tms 0012=0200"})
        m.pin(setting(s));
    return m;
}

struct exchange_case {
    const char* sent;
    const char* expected;  // echo and reply
};

// A read ends with CR LF and the prompt, a write with OK and the prompt, and a refused line gets
// the bare prompt right after the echo of its CR.
TEST(PcuModel, AnswersEachCommand) {
    const exchange_case cases[] = {
        {"a0104\r", "a0104\r00ff\r\n?"},
        {"a00FF\r", "a00FF\r1234\r\n?"},         // hex digits of either case
        {"c\r", "c\r0001 0002 8000 ffff\r\n?"},
        {"0aa55\r", "0aa55\r0aa55\r\n?"},         // the frame's own text
        {"0AA55\r", "0AA55\r0AA55\r\n?"},         // echoed as sent
        {"b01060012\r", "b01060012\rOK?"},
        {"A0104\r", "A0104\r?"},                  // command letters are lower case
        {"a104\r", "a104\r?"},                    // exactly four digits
        {"a01045\r", "a01045\r?"},
        {"a01g4\r", "a01g4\r?"},
        {"b0106001\r", "b0106001\r?"},
        {"c1\r", "c1\r?"},
        {"x\r", "x\r?"},
        {"\r", "\r?"},
        {"a01x\b04\r", "a01x\b04\r00ff\r\n?"},    // backspace takes the x back
        {"a0104\n\r", "a0104\n\r00ff\r\n?"},      // LF is echoed, not part of the line
    };
    for (const auto& c : cases) {
        // Each row gets a fresh model, so the write in the b row cannot change a later reply.
        pcu_model m = pinned_model();
        EXPECT_EQ(m.feed(c.sent), std::string(c.expected)) << c.sent;
    }
}

TEST(PcuModel, EchoesEveryCharacterAsItArrives) {
    pcu_model m = pinned_model();
    for (char c : std::string("a0104")) EXPECT_EQ(m.feed(static_cast<uint8_t>(c)), std::string(1, c));
    EXPECT_EQ(m.feed('\r'), "\r00ff\r\n?");
}

TEST(PcuModel, OverlongLineIsAnErrorAndTheNextLineWorks) {
    pcu_model m = pinned_model();
    // All 200 characters are echoed and the CR brings a single prompt. The command after it shows
    // that nothing of the long line is left in front of the next one.
    const std::string junk(200, 'a');
    EXPECT_EQ(m.feed(junk + "\r"), junk + "\r?");
    EXPECT_EQ(m.feed("a0104\r"), "a0104\r00ff\r\n?");
}

TEST(PcuModel, WriteSticksAndStopsAnimation) {
    pcu_model m;
    // 0x0100 is an animated address. The value 0x80 would be 128 / 255 * 15.25 = 7.65 V, outside
    // the 13.1 to 14.5 V the animation keeps to, so it cannot turn up by chance.
    m.feed("b01000080\r");
    for (double t : {0.0, 7.0, 100.0}) {
        m.set_time(t);
        EXPECT_EQ(m.read_hc11(0x0100), 0x0080) << t;
    }
}

TEST(PcuModel, TmsAddressHandOverAndReads) {
    pcu_model m = pinned_model();
    // The self-test's part 2: hand 0x00a5 over, read the echo register.
    EXPECT_EQ(m.feed("b203600a5\r"), "b203600a5\rOK?");
    EXPECT_EQ(m.tms_address(), 0x00a5);
    EXPECT_EQ(m.feed("a2012\r"), "a2012\r12a5\r\n?");  // high byte nonzero: the console masks it

    // The value reader: hand the item's address over, read the data register.
    EXPECT_EQ(m.feed("b20360012\r"), "b20360012\rOK?");
    EXPECT_EQ(m.feed("a2010\r"), "a2010\r0200\r\n?");
    EXPECT_EQ(m.feed("a2012\r"), "a2012\r1212\r\n?");

    // Only the low byte of the address is echoed; the whole word selects.
    m.feed("b20361234\r");
    // The reply is the high byte 12, also seen in 12a5 above, followed by the low byte 34. The
    // read of 2036 returns the address itself.
    EXPECT_EQ(m.feed("a2012\r"), "a2012\r1234\r\n?");
    EXPECT_EQ(m.feed("a2036\r"), "a2036\r1234\r\n?");

    // A write through the data register stores a TMS320 word.
    m.feed("b20360040\r");
    m.feed("b20100777\r");
    EXPECT_EQ(m.read_tms(0x0040), 0x0777);
    // Address 0012 must still give its pinned 0200, so the write above changed the selected word
    // and not this one.
    m.feed("b20360012\r");
    EXPECT_EQ(m.feed("a2010\r"), "a2010\r0200\r\n?");
}

TEST(PcuModel, DataRegisterFollowsTheAnimatedTmsWord) {
    pcu_model m;
    // One hand-over is enough: the data register is worked out at each read from the selected
    // address and the present time.
    m.feed("b20360012\r");
    for (double t : {0.0, 1.0, 2.5}) {
        m.set_time(t);
        EXPECT_EQ(m.read_hc11(0x2010), tms_default(0x0012, t)) << t;
    }
}

TEST(PcuModel, PinnedEchoRegisterOverridesTheHandOver) {
    // Lets a test make the self-test's part 2 fail on purpose.
    pcu_model m;
    // The low byte is now a6 where a5 is handed over. The console masks the high byte, so the
    // mismatch has to be in this one.
    m.pin(setting("hc11 2012=00a6"));
    m.feed("b203600a5\r");
    EXPECT_EQ(m.feed("a2012\r"), "a2012\r00a6\r\n?");
}

TEST(PcuModel, CountsExecutedCommands) {
    pcu_model m;
    m.feed("a0104\r");
    m.feed("c\r");
    m.feed("junk\r");
    m.feed("a01");  // not executed yet
    // Three carriage returns so far, with the refused junk line counted too. The a01 adds nothing
    // until 04 and its CR complete it.
    EXPECT_EQ(m.exchanges(), 3u);
    m.feed("04\r");
    EXPECT_EQ(m.exchanges(), 4u);
}

TEST(PcuModel, ResetLineForgetsAHalfCommand) {
    pcu_model m = pinned_model();
    m.feed("a01");
    // Without this the line would read a01a0104, which is no valid read and would get the bare
    // prompt.
    m.reset_line();
    EXPECT_EQ(m.feed("a0104\r"), "a0104\r00ff\r\n?");
}

TEST(PcuModel, UnpinRestoresAnimation) {
    pcu_model m;
    m.pin(setting("tms 0010=0001"));
    m.pin(setting("fword 2=0004"));
    m.set_time(3.0);
    EXPECT_EQ(m.read_tms(0x0010), 0x0001);
    EXPECT_EQ(m.fault_word(2), 0x0004);
    // Only the pins go; the time stays at 3.0, so the values must equal the defaults for that
    // time.
    m.unpin_all();
    EXPECT_EQ(m.read_tms(0x0010), tms_default(0x0010, 3.0));
    EXPECT_EQ(m.fault_word(2), fword_default(2, 3.0));
}

// --- the animated contents ---

constexpr uint16_t hc11_map[] = {0x0100, 0x0102, 0x0104, 0x0106, 0x0108, 0x010A, 0x010C,
                                 0x010E, 0x0110, 0x0112, 0x0114, 0x0116, 0x0118};
// A location is covered by the loops below only when it is listed here or in hc11_map.
constexpr uint16_t tms_map[] = {0x0010, 0x0011, 0x0012, 0x0013, 0x0020, 0x0021, 0x0030, 0x0031, 0x0040};

TEST(PcuAnimation, SameTimeSameValues) {
    pcu_model a, b;
    // 42.125, 40.0 and 2.125 are exact in binary, so both models reach the very same time and the
    // values can be compared without a tolerance.
    a.set_time(42.125);
    b.advance(40.0);
    b.advance(2.125);
    for (uint16_t addr : hc11_map) EXPECT_EQ(a.read_hc11(addr), b.read_hc11(addr)) << std::hex << addr;
    for (uint16_t addr : tms_map) EXPECT_EQ(a.read_tms(addr), b.read_tms(addr)) << std::hex << addr;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.fault_word(i), b.fault_word(i)) << i;
}

TEST(PcuAnimation, EveryMappedLocationChangesOverTime) {
    for (uint16_t addr : hc11_map) {
        std::set<uint16_t> seen;
        for (double t = 0; t < 300; t += 0.37) seen.insert(hc11_default(addr, t));
        EXPECT_GT(seen.size(), 1u) << "HC11 " << std::hex << addr;
        EXPECT_TRUE(hc11_mapped(addr));
    }
    for (uint16_t addr : tms_map) {
        std::set<uint16_t> seen;
        for (double t = 0; t < 300; t += 0.37) seen.insert(tms_default(addr, t));
        EXPECT_GT(seen.size(), 1u) << "TMS " << std::hex << addr;
        EXPECT_TRUE(tms_mapped(addr));
    }
    EXPECT_FALSE(hc11_mapped(0x0200));
    EXPECT_EQ(hc11_default(0x0200, 5.0), 0);
}

TEST(PcuAnimation, ReadingsStayInTheirConvertersRange) {
    for (double t = 0; t < 300; t += 0.1) {
        for (uint16_t addr : {0x0100, 0x0102, 0x0114}) EXPECT_LE(hc11_default(uint16_t(addr), t), 255) << t;
        for (uint16_t addr : {0x010C, 0x010E}) EXPECT_LE(hc11_default(uint16_t(addr), t), 1023) << t;
        for (uint16_t addr : {0x0010, 0x0011, 0x0012, 0x0013}) EXPECT_LE(tms_default(uint16_t(addr), t), 1023) << t;
        // battery 13.2 .. 14.4 V on the 15.25 V scale
        const double battery = hc11_default(0x0100, t) / 255.0 * 15.25;
        // One count is 15.25 / 255, about 0.06 V, so the 0.1 V of slack on either side covers
        // rounding to whole counts.
        EXPECT_GE(battery, 13.1);
        EXPECT_LE(battery, 14.5);
    }
}

TEST(PcuAnimation, StateWordsCycleThroughTheNamedStates) {
    // Both memories hold a state word of the same layout, so one loop checks the two of them.
    for (uint16_t (*read)(uint16_t, double) : {hc11_default, tms_default}) {
        const uint16_t addr = read == hc11_default ? 0x0108 : 0x0020;
        std::set<int> states;
        bool bit0_set = false, bit0_clear = false;
        for (double t = 0; t < 100; t += 0.1) {
            const uint16_t w = read(addr, t);
            // Bits 1 to 4 hold the state and bit 0 is a separate flag. For example 0x0035 is state
            // 10 with the flag set, and 0x20 remains above them.
            states.insert((w >> 1) & 0x0f);
            (w & 1 ? bit0_set : bit0_clear) = true;
            EXPECT_NE(w & 0xffe0, 0) << "bits above the state are kept nonzero";
        }
        // Eleven different values, none negative and the largest 10, can only be 0 to 10 without a
        // gap.
        EXPECT_EQ(states.size(), 11u);
        EXPECT_EQ(*states.rbegin(), 10);
        EXPECT_TRUE(bit0_set && bit0_clear);
    }
}

TEST(PcuAnimation, BitsAndFaultsComeAndGo) {
    struct word {
        uint16_t (*read)(double);
        uint16_t bits;
    } words[] = {
        {[](double t) { return hc11_default(0x0104, t); }, 0x00ff},
        {[](double t) { return hc11_default(0x0106, t); }, 0x00ff},
        {[](double t) { return tms_default(0x0021, t); }, 0x801f},
        {[](double t) { return fword_default(0, t); }, 0x00ff},
        {[](double t) { return fword_default(1, t); }, 0x00ff},
        {[](double t) { return fword_default(2, t); }, 0x800f},
    };
    for (const word& w : words) {
        uint16_t ever_set = 0, ever_clear = 0;
        for (double t = 0; t < 600; t += 0.25) {
            const uint16_t v = w.read(t);
            ever_set |= v;
            // A bit is recorded here once it has been seen as 0. A bit stuck at 1 is missing from
            // ever_clear, one stuck at 0 from ever_set.
            ever_clear |= uint16_t(~v);
        }
        EXPECT_EQ(ever_set & w.bits, w.bits);
        EXPECT_EQ(ever_clear & w.bits, w.bits);
        EXPECT_EQ(ever_set & ~w.bits, 0) << "no bits outside the documented ones";
    }
}

TEST(PcuAnimation, HighBytesAndSignedValuesMove) {
    std::set<int> oil_temps;
    bool negative = false, positive = false;
    for (double t = 0; t < 240; t += 1) {
        // The temperature is the high byte of the word: 0x5a00 would be 90.
        oil_temps.insert(hc11_default(0x010A, t) >> 8);
        // Read as two's complement, so 0xfff0 counts as -16 and not as 65520.
        const auto accel = static_cast<int16_t>(hc11_default(0x0110, t));
        (accel < 0 ? negative : positive) = true;
    }
    EXPECT_GE(*oil_temps.begin(), 40);
    EXPECT_LE(*oil_temps.rbegin(), 110);
    EXPECT_GT(oil_temps.size(), 30u);
    EXPECT_TRUE(negative && positive);
}

}  // namespace
}  // namespace dorvan
