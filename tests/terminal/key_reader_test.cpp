// Keys from raw terminal bytes: what a terminal sends for each key, arriving
// at once or spread out in time, read by a wait without limit and by a key
// test once per pass as the command loop does. Time is the script's own: the
// source's clock moves only when a wait would pass it.
#include "terminal/key_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace dorvan {
namespace {

// Bytes that arrive `after_ms` after the previous ones.
struct arrival {
    int after_ms;
    std::string bytes;
};

// A terminal whose bytes arrive as scripted; the input ends a second after
// the last of them.
class scripted_input final : public byte_source {
public:
    explicit scripted_input(const std::vector<arrival>& script) {
        int64_t t = 0;
        for (const auto& a : script) {
            t += a.after_ms;
            chunks_.push_back({t, a.bytes});
        }
        end_at_ = t + 1000;
    }
    int64_t now_ms() override { return now_; }
    int read(unsigned char* buf, int n, int timeout_ms) override {
        if (next_ < chunks_.size()) {
            chunk& c = chunks_[next_];
            if (timeout_ms < 0 || c.at <= now_ + timeout_ms) {
                now_ = std::max(now_, c.at);
                const int got = std::min<int>(n, static_cast<int>(c.bytes.size()));
                std::copy_n(c.bytes.begin(), got, buf);
                c.bytes.erase(0, static_cast<size_t>(got));
                if (c.bytes.empty()) ++next_;
                return got;
            }
            now_ += timeout_ms;
            return 0;
        }
        if (timeout_ms < 0 || now_ + timeout_ms >= end_at_) {
            now_ = std::max(now_, end_at_);
            return ended;
        }
        now_ += timeout_ms;
        return 0;
    }
    // Time spent elsewhere, as in a pass of the command loop.
    void pass(int ms) { now_ += ms; }

private:
    struct chunk {
        int64_t at;
        std::string bytes;
    };
    std::vector<chunk> chunks_;
    size_t next_ = 0;
    int64_t now_ = 0;
    int64_t end_at_ = 0;
};

// Every key code up to the end of the input, read by waits without limit.
std::vector<int> read_waiting(const std::vector<arrival>& script, bool utf8) {
    scripted_input in(script);
    key_reader keys(in, utf8);
    std::vector<int> out;
    for (int k; (k = keys.next(-1)) != terminal_lost;) out.push_back(k);
    EXPECT_EQ(keys.next(-1), terminal_lost) << "a lost terminal stays lost";
    return out;
}

// The same, read by a key test every 10 ms of other work.
std::vector<int> read_polling(const std::vector<arrival>& script, bool utf8) {
    scripted_input in(script);
    key_reader keys(in, utf8);
    std::vector<int> out;
    for (int k; (k = keys.next(0)) != terminal_lost;) {
        if (k == no_key) in.pass(10);
        else out.push_back(k);
    }
    return out;
}

struct key_case {
    const char* name;
    std::vector<arrival> script;
    std::vector<int> codes;
};

void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }

std::vector<arrival> at_once(std::string bytes) { return {{0, std::move(bytes)}}; }

class Utf8Keys : public ::testing::TestWithParam<key_case> {};

TEST_P(Utf8Keys, WaitingForAKey) {
    EXPECT_EQ(read_waiting(GetParam().script, true), GetParam().codes);
}

TEST_P(Utf8Keys, TestingForAKeyOncePerPass) {
    EXPECT_EQ(read_polling(GetParam().script, true), GetParam().codes);
}

// No second code of a two-code key can be taken for a command key or a
// blank: all are of 0x80 and above.
TEST_P(Utf8Keys, NoSecondCodeIsACharacterTheLoopActsOn) {
    const auto codes = read_waiting(GetParam().script, true);
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] != key_extended) continue;
        ASSERT_LT(i + 1, codes.size()) << "a two-code key without its second code";
        EXPECT_GE(codes[i + 1], 0x80) << "second code " << codes[i + 1];
        EXPECT_LE(codes[i + 1], 0xFF) << "second code " << codes[i + 1];
        ++i;
    }
}

constexpr int x0 = key_extended;

INSTANTIATE_TEST_SUITE_P(
    Keys, Utf8Keys,
    ::testing::Values(
        // Keys that stand for themselves.
        key_case{"letters", at_once("xtdfc X"), {'x', 't', 'd', 'f', 'c', ' ', 'X'}},
        key_case{"enter_and_line_feed", at_once("\r\n"), {key_cr, key_lf}},
        key_case{"backspace_either_way", at_once("\x7f\b"), {key_delete, key_backspace}},
        key_case{"tab_and_ctrl_keys", at_once("\t\x01"), {'\t', 1}},
        key_case{"ctrl_at", at_once(std::string(1, '\0')), {x0, key_nul}},
        // Esc alone, and Alt with a key: never the key itself.
        key_case{"bare_esc", at_once("\x1b"), {key_esc}},
        key_case{"alt_x", at_once("\x1bx"), {x0, key_alt}},
        key_case{"alt_t", at_once("\x1bt"), {x0, key_alt}},
        key_case{"alt_d", at_once("\x1b" "d"), {x0, key_alt}},
        key_case{"alt_f_and_alt_c", at_once("\x1b" "f\x1b" "c"), {x0, key_alt, x0, key_alt}},
        key_case{"alt_shift_y", at_once("\x1bY"), {x0, key_alt}},
        key_case{"alt_space", at_once("\x1b "), {x0, key_alt}},
        key_case{"alt_enter", at_once("\x1b\r"), {x0, key_alt}},
        key_case{"alt_esc", at_once("\x1b\x1b"), {x0, key_alt}},
        key_case{"alt_e_acute", at_once("\x1b\xc3\xa9"), {x0, key_alt}},
        key_case{"alt_letter_slowly", {{0, "\x1b"}, {60, "x"}}, {x0, key_alt}},
        key_case{"esc_then_a_letter_after_the_wait", {{0, "\x1b"}, {escape_wait_ms + 100, "x"}}, {key_esc, 'x'}},
        // Cursor and function keys, as xterm, the Linux console and rxvt send them.
        key_case{"up", at_once("\x1b[A"), {x0, key_up}},
        key_case{"up_in_application_mode", at_once("\x1bOA"), {x0, key_up}},
        key_case{"arrows", at_once("\x1b[B\x1b[C\x1b[D"), {x0, key_down, x0, key_right, x0, key_left}},
        key_case{"home_end_both_ways", at_once("\x1b[H\x1b[F\x1b[1~\x1b[4~"), {x0, key_home, x0, key_end, x0, key_home, x0, key_end}},
        key_case{"editing_keys", at_once("\x1b[2~\x1b[3~\x1b[5~\x1b[6~"),
                 {x0, key_insert, x0, key_del, x0, key_page_up, x0, key_page_down}},
        key_case{"keypad_middle", at_once("\x1b[E"), {x0, key_begin}},
        key_case{"f1_to_f4", at_once("\x1bOP\x1bOQ\x1bOR\x1bOS"), {x0, key_f(1), x0, key_f(2), x0, key_f(3), x0, key_f(4)}},
        key_case{"f5_to_f12", at_once("\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"),
                 {x0, key_f(5), x0, key_f(6), x0, key_f(7), x0, key_f(8), x0, key_f(9), x0, key_f(10), x0, key_f(11), x0,
                  key_f(12)}},
        key_case{"alt_f11", at_once("\x1b[23;3~"), {x0, key_f(11)}},
        key_case{"alt_f12", at_once("\x1b[24;3~"), {x0, key_f(12)}},
        key_case{"shift_f12", at_once("\x1b[24;2~"), {x0, key_f(12)}},
        key_case{"ctrl_shift_home", at_once("\x1b[1;6H"), {x0, key_home}},
        key_case{"ctrl_alt_shift_left", at_once("\x1b[1;8D"), {x0, key_left}},
        key_case{"shift_f1_of_older_xterms", at_once("\x1bO2P"), {x0, key_f(1)}},
        key_case{"linux_console_f1_and_f5", at_once("\x1b[[A\x1b[[E"), {x0, key_f(1), x0, key_f(5)}},
        key_case{"rxvt_shifted_and_ctrl_keys", at_once("\x1b[2$\x1b[11^\x1b[3@"), {x0, key_insert, x0, key_f(1), x0, key_del}},
        key_case{"f20", at_once("\x1b[34~"), {x0, key_f(20)}},
        key_case{"shift_tab", at_once("\x1b[Z"), {x0, key_back_tab}},
        key_case{"alt_up", at_once("\x1b\x1b[A"), {x0, key_up}},
        key_case{"unknown_final", at_once("\x1b[1;5x\x1b[99~"), {x0, key_other, x0, key_other}},
        key_case{"private_parameters", at_once("\x1b[<0;12;5M"), {x0, key_other}},
        key_case{"intermediate_bytes", at_once("\x1b[1 q"), {x0, key_other}},
        key_case{"keypad_enter", at_once("\x1bOM"), {key_cr}},
        key_case{"alt_bracket_alone", at_once("\x1b["), {x0, key_other}},
        key_case{"alt_o_alone", at_once("\x1bO"), {x0, key_other}},
        // However slowly the bytes come, within the wait from the last one.
        key_case{"slow_arrow", {{0, "\x1b"}, {60, "[A"}}, {x0, key_up}},
        key_case{"slow_arrow_then_a_letter", {{0, "\x1b"}, {60, "[A"}, {500, "x"}}, {x0, key_up, 'x'}},
        key_case{"every_byte_apart",
                 {{0, "\x1b"}, {60, "["}, {60, "1"}, {60, ";"}, {60, "8"}, {60, "D"}}, {x0, key_left}},
        key_case{"each_byte_just_in_time",
                 {{0, "\x1b"}, {escape_wait_ms - 1, "["}, {escape_wait_ms - 1, "2"}, {escape_wait_ms - 1, "4"},
                  {escape_wait_ms - 1, "~"}},
                 {x0, key_f(12)}},
        key_case{"sequence_cut_short_by_time", {{0, "\x1b[1;"}, {escape_wait_ms + 100, "x"}}, {x0, key_other, 'x'}},
        // A byte that cannot go on a sequence ends it and is taken as it stands.
        key_case{"enter_inside_a_sequence", at_once("\x1b[1\r"), {x0, key_other, key_cr}},
        key_case{"esc_inside_a_sequence", at_once("\x1b[\x1bx"), {x0, key_other, x0, key_alt}},
        key_case{"keys_read_together", at_once("\x1b[Ax\x1b"), {x0, key_up, 'x', key_esc}},
        // Typed characters in UTF-8, as their code page 437 bytes where they
        // have one.
        key_case{"e_acute", at_once("\xc3\xa9"), {0x82}},
        key_case{"e_acute_slowly", {{0, "\xc3"}, {60, "\xa9"}}, {0x82}},
        key_case{"box_drawing", at_once("\xe2\x95\x94"), {0xC9}},
        // A character code page 437 has no byte for: its code point, above 255.
        key_case{"wide_character_without_a_byte", at_once("\xe6\x97\xa5" "a"), {key_char(0x65E5), 'a'}},
        key_case{"euro", at_once("\xe2\x82\xac"), {key_char(0x20AC)}},
        key_case{"latin_letter_without_a_byte", at_once("\xc3\x80"), {key_char(0xC0)}},
        key_case{"low_byte_of_a_menu_letter", at_once("\xc5\xa4\xc5\xb8"), {key_char(0x164), key_char(0x178)}},
        key_case{"outside_the_basic_plane", at_once("\xf0\x9f\x98\x80"), {key_char(0x1F600)}},
        key_case{"wide_character_slowly", {{0, "\xe6"}, {60, "\x97"}, {60, "\xa5"}}, {key_char(0x65E5)}},
        key_case{"wide_character_cut_short_by_time", {{0, "\xe6\x97"}, {escape_wait_ms + 100, "a"}}, {'a'}},
        key_case{"alt_wide_character", at_once("\x1b\xe6\x97\xa5"), {x0, key_alt}},
        key_case{"c1_control_dropped", at_once("\xc2\x85" "A"), {'A'}},
        // A C1 CSI, as UTF-8 or as the bare byte, starts its sequence.
        key_case{"c1_csi_as_utf8", at_once("\xc2\x9b" "A"), {x0, key_up}},
        key_case{"c1_csi_as_utf8_with_a_letter_final", at_once("\xc2\x9b" "0;x" "d"), {x0, key_other, 'd'}},
        key_case{"c1_csi_byte", at_once("\x9b" "A"), {x0, key_up}},
        key_case{"c1_ss3_as_utf8", at_once("\xc2\x8f" "P"), {x0, key_f(1)}},
        // Control strings, whatever they hold, are one ignored key each.
        key_case{"osc_ended_by_bel", at_once("\x1b]0;x\x07" "d"), {x0, key_other, 'd'}},
        key_case{"osc_ended_by_st", at_once("\x1b]11;rgb:0000/0000/0000\x1b\\" "t"), {x0, key_other, 't'}},
        key_case{"osc_holding_a_title_in_utf8", at_once("\x1b]2;\xc5\x9c x\x07" "c"), {x0, key_other, 'c'}},
        key_case{"dcs", at_once("\x1bP1$r0m\x1b\\" "x"), {x0, key_other, 'x'}},
        key_case{"apc_pm_and_sos", at_once("\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\"), {x0, key_other, x0, key_other, x0, key_other}},
        key_case{"c1_osc_and_st_as_utf8", at_once("\xc2\x9d" "0;x" "\xc2\x9c" "d"), {x0, key_other, 'd'}},
        key_case{"c1_dcs_byte_and_st_as_utf8", at_once("\x90" "1$r" "\xc2\x9c" "f"), {x0, key_other, 'f'}},
        key_case{"string_cancelled", at_once("\x1b]0;x\x18" "d\x1bP\x1a" "f"), {x0, key_other, 'd', x0, key_other, 'f'}},
        key_case{"esc_inside_a_string_starts_the_next_sequence", at_once("\x1b]0;x\x1b[A" "x"), {x0, key_other, x0, key_up, 'x'}},
        key_case{"string_slowly", {{0, "\x1b]0;"}, {60, "a title"}, {60, "\x07"}, {60, "x"}}, {x0, key_other, 'x'}},
        key_case{"string_never_ended", {{0, "\x1b]0;abc"}, {escape_wait_ms + 100, "x"}}, {x0, key_other, 'x'}},
        key_case{"surrogate_dropped", at_once("\xed\xa0\x80" "a"), {'a'}},
        key_case{"bytes_that_are_no_utf8_dropped", at_once("\xff\x80" "a"), {'a'}},
        key_case{"character_cut_short", at_once("\xc3" "a"), {'a'}},
        key_case{"character_never_finished", {{0, "\xc3"}, {escape_wait_ms + 100, "a"}}, {'a'}},
        key_case{"overlong_form_dropped", at_once("\xe0\x80\xaf" "a"), {'a'}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where bytes are not UTF-8, each byte is a key, and the 8-bit CSI and SS3
// start sequences.
class EightBitKeys : public ::testing::TestWithParam<key_case> {};

TEST_P(EightBitKeys, WaitingForAKey) {
    EXPECT_EQ(read_waiting(GetParam().script, false), GetParam().codes);
}

TEST_P(EightBitKeys, TestingForAKeyOncePerPass) {
    EXPECT_EQ(read_polling(GetParam().script, false), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(Keys, EightBitKeys,
                         ::testing::Values(key_case{"byte_as_it_is", at_once("\x82" "a"), {0x82, 'a'}},
                                           key_case{"c1_csi", at_once("\x9b" "A"), {x0, key_up}},
                                           key_case{"c1_ss3", at_once("\x8fP"), {x0, key_f(1)}},
                                           key_case{"alt_x", at_once("\x1bx"), {x0, key_alt}},
                                           key_case{"alt_high_byte", at_once("\x1b\xe9"), {x0, key_alt}},
                                           key_case{"osc_ended_by_bel", at_once("\x1b]0;x\x07" "d"), {x0, key_other, 'd'}},
                                           key_case{"osc_ended_by_c1_st", at_once("\x1b]0;x\x9c" "d"), {x0, key_other, 'd'}},
                                           key_case{"dcs_ended_by_st", at_once("\x1bPq\x1b\\" "d"), {x0, key_other, 'd'}},
                                           key_case{"c1_string_opener_stays_a_byte", at_once("\x9d"), {0x9D}}),
                         [](const auto& info) { return std::string(info.param.name); });

// However long a sequence or string runs, the decoder holds no more than
// max_sequence_bytes of it: then it is one key, and what follows is taken as
// it stands.
TEST(KeyDecoder, ASequenceThatNeverEndsIsBounded) {
    for (const std::string opener : {"\x1b]", "\x1bP", "\x1b[", "\xc2\x9d"}) {
        key_decoder d(true);
        std::deque<int> keys;
        for (unsigned char b : opener) d.feed(b, keys);
        const unsigned char filler = opener == "\x1b[" ? '1' : 'a';
        for (int i = 0; i < max_sequence_bytes; ++i) d.feed(filler, keys);
        EXPECT_TRUE(keys.empty()) << "held up to the limit";
        EXPECT_TRUE(d.pending());
        d.feed(filler, keys);
        EXPECT_FALSE(d.pending()) << "ended at the limit";
        EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), (std::vector<int>{key_extended, key_other, filler}));
        keys.clear();
        d.feed('x', keys);
        EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), std::vector<int>{'x'}) << "keys come through again";
    }
}

TEST(KeyReader, AKeyTestNeverWaitsAndATimedWaitEndsAtItsLimit) {
    scripted_input in({{500, "x"}});
    key_reader keys(in, true);
    EXPECT_EQ(keys.next(0), no_key);
    EXPECT_EQ(in.now_ms(), 0) << "the key test waited";
    EXPECT_EQ(keys.next(100), no_key);
    EXPECT_EQ(in.now_ms(), 100);
    EXPECT_EQ(keys.next(1000), 'x');
    EXPECT_EQ(in.now_ms(), 500) << "the wait ends when the key comes";
}

TEST(KeyReader, AWaitForTheRestIsBoundedEvenWithoutALimit) {
    scripted_input in({{0, "\x1b"}, {5000, "x"}});
    key_reader keys(in, true);
    EXPECT_EQ(keys.next(-1), key_esc);
    EXPECT_EQ(in.now_ms(), escape_wait_ms);
}

TEST(KeyReader, AKeyTestLeavesAnIncompleteSequenceForTheNextPass) {
    scripted_input in({{0, "\x1b"}, {60, "[A"}});
    key_reader keys(in, true);
    EXPECT_EQ(keys.next(0), no_key);
    in.pass(60);
    EXPECT_EQ(keys.next(0), key_extended);
    EXPECT_EQ(keys.next(0), key_up);
}

// What the console's key test relies on to skip its read after a wait
// found the keyboard quiet: a held part of a sequence, or a key decoded and
// not yet given, is still there to give.
TEST(KeyReader, SaysWhetherItHoldsAnythingToGive) {
    scripted_input in({{0, "\x1b"}, {60, "[Ax"}});
    key_reader keys(in, true);
    EXPECT_TRUE(keys.holds_nothing());
    EXPECT_EQ(keys.next(0), no_key);
    EXPECT_FALSE(keys.holds_nothing()) << "an Esc waits for the rest of its sequence";
    in.pass(60);
    EXPECT_EQ(keys.next(0), key_extended);
    EXPECT_FALSE(keys.holds_nothing()) << "the arrow's second code and the x wait";
    EXPECT_EQ(keys.next(0), key_up);
    EXPECT_EQ(keys.next(0), 'x');
    EXPECT_TRUE(keys.holds_nothing());
}

TEST(KeyReader, AnInterruptedWaitIsReportedAndGoesOn) {
    struct interrupting_input final : byte_source {
        int calls = 0;
        int64_t now_ms() override { return 0; }
        int read(unsigned char* buf, int, int) override {
            if (++calls == 1) return interrupted;
            buf[0] = 'k';
            return 1;
        }
    } in;
    key_reader keys(in, true);
    int interruptions = 0;
    keys.on_interrupt = [&] { ++interruptions; };
    EXPECT_EQ(keys.next(-1), 'k');
    EXPECT_EQ(interruptions, 1);
}

}  // namespace
}  // namespace dorvan
