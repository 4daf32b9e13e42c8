#include "sim/replay_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dorvan {
namespace {

using std::chrono::microseconds;

// A recorded exchange that went as it should: every echo in step.
exchange_record recorded(const std::string& command, const std::string& reply, int echo_us = 0, int reply_us = 0) {
    exchange_record r;
    r.command = command;
    for (char c : command) r.echoes.push_back({echo_state::matched, static_cast<uint8_t>(c)});
    r.reply = reply;
    r.echo_time = microseconds{echo_us};
    r.reply_time = microseconds{reply_us};
    return r;
}

std::string bytes_of(const std::vector<timed_byte>& out) {
    std::string s;
    for (const timed_byte& b : out) s += static_cast<char>(b.c);
    return s;
}

// Everything sent back for a whole command, all received at time 0.
std::string answer(replay_model& m, const std::string& command) {
    std::string s;
    for (char c : command) s += bytes_of(m.feed(static_cast<uint8_t>(c), 0.0));
    return s;
}

TEST(ReplayModel, TheRecordedScreenStepsThroughTheRecordingAndWrapsAround) {
    replay_model m({recorded("a0104\r", "0001\r\n?"), recorded("a0106\r", "0002\r\n?"),
                    recorded("a0104\r", "0003\r\n?"), recorded("a0106\r", "0004\r\n?")},
                   1.0);
    const struct {
        const char* sent;
        const char* back;
    } steps[] = {
        {"a0104\r", "a0104\r0001\r\n?"}, {"a0106\r", "a0106\r0002\r\n?"}, {"a0104\r", "a0104\r0003\r\n?"},
        {"a0106\r", "a0106\r0004\r\n?"}, {"a0104\r", "a0104\r0001\r\n?"}, {"a0106\r", "a0106\r0002\r\n?"},
    };
    for (const auto& s : steps) EXPECT_EQ(answer(m, s.sent), s.back) << s.sent;
    EXPECT_EQ(m.exchanges(), 6u);
}

TEST(ReplayModel, AnotherScreenMovesForwardThroughTheRecordingSkippingTheRest) {
    replay_model m({recorded("a0104\r", "0001\r\n?"), recorded("a0106\r", "0002\r\n?"),
                    recorded("a0104\r", "0003\r\n?"), recorded("a0106\r", "0004\r\n?")},
                   1.0);
    EXPECT_EQ(answer(m, "a0106\r"), "a0106\r0002\r\n?");
    EXPECT_EQ(m.next_index(), 2u);
    EXPECT_EQ(answer(m, "a0106\r"), "a0106\r0004\r\n?");
    EXPECT_EQ(m.next_index(), 0u);
    EXPECT_EQ(answer(m, "a0106\r"), "a0106\r0002\r\n?");
    // A command whose only later appearance lies behind: found by wrapping.
    EXPECT_EQ(answer(m, "a0104\r"), "a0104\r0003\r\n?");
}

TEST(ReplayModel, ATms320ReadGetsTheValueThatFollowedItsOwnHandOver) {
    replay_model m({recorded("b20360010\r", "OK?"), recorded("a2010\r", "0111\r\n?"),
                    recorded("b20360011\r", "OK?"), recorded("a2010\r", "0222\r\n?")},
                   1.0);
    EXPECT_EQ(answer(m, "b20360011\r"), "b20360011\rOK?");
    EXPECT_EQ(answer(m, "a2010\r"), "a2010\r0222\r\n?");
    EXPECT_EQ(answer(m, "b20360010\r"), "b20360010\rOK?");
    EXPECT_EQ(answer(m, "a2010\r"), "a2010\r0111\r\n?");
}

// A hand-over the monitor did not answer "OK?" came whole, at the monitor's
// pace: it is played back as it came, at that pace.
TEST(ReplayModel, AHandOverNotAnsweredIsPlayedAsItCame) {
    exchange_record refused = recorded("b20360010\r", " ?", 0, 4000);
    refused.result = exchange_result::not_answered;
    replay_model m({refused}, 1.0);
    for (char c : std::string("b20360010")) m.feed(static_cast<uint8_t>(c), 0.0);
    const std::vector<timed_byte> out = m.feed('\r', 1.0);
    ASSERT_EQ(bytes_of(out), "\r ?");
    EXPECT_NEAR(out[2].at - out[1].at, 0.002, 1e-12);
}

TEST(ReplayModel, ACommandTheRecordingNeverSawGetsThePromptAlone) {
    replay_model m({recorded("a0104\r", "0001\r\n?")}, 1.0);
    const struct {
        const char* sent;
        const char* back;
    } cases[] = {
        {"a0105\r", "a0105\r?"},             // parts like a recorded one, then not
        {"x\r", "x\r?"},
        {"\r", "\r?"},
        {"a0104a0104a0104\r", "a0104a0104a0104\r?"},  // longer than any recorded command
        {"a0104\r", "a0104\r0001\r\n?"},     // and the next one is in step again
    };
    for (const auto& c : cases) EXPECT_EQ(answer(m, c.sent), c.back) << c.sent;
}

TEST(ReplayModel, EchoesAsTheRecordingDid) {
    exchange_record no_echo = recorded("a0104\r", "06b\r\n?");
    for (echo_record& e : no_echo.echoes) e = {echo_state::missing, 0};
    no_echo.echoes.back() = {echo_state::wrong, '0'};  // the reply's first byte, taken for the CR's echo
    no_echo.result = exchange_result::bad_echo;

    exchange_record upper = recorded("a0106\r", "00FF\r\n?");
    for (echo_record& e : upper.echoes) e.received = static_cast<uint8_t>(std::toupper(e.received));

    exchange_record refused = recorded("a0108\r", "");
    refused.echoes[3] = {echo_state::not_sent, 0};
    refused.echoes[4] = {echo_state::not_sent, 0};
    refused.echoes[5] = {echo_state::not_sent, 0};
    refused.result = exchange_result::not_sent;

    replay_model m({no_echo, upper, refused}, 1.0);
    EXPECT_EQ(answer(m, "a0104\r"), "006b\r\n?");
    EXPECT_EQ(answer(m, "A0106\r"), "A0106\r?");       // the command as recorded, in lower case
    EXPECT_EQ(answer(m, "a0106\r"), "A0106\r00FF\r\n?");
    EXPECT_EQ(answer(m, "a0108\r"), "a0108\r");       // sent now, so echoed as sent; no reply came
}

TEST(ReplayModel, KeepsThePaceOfTheRecordingScaledBySpeed) {
    // 6 echoes in 12 ms: 2 ms each; 7 reply bytes in 7 ms: 1 ms apart.
    const exchange_record r = recorded("a0104\r", "0001\r\n?", 12000, 7000);
    for (const double speed : {1.0, 2.0, 0.5}) {
        replay_model m({r}, speed);
        const double ms = 0.001 / speed;
        double t = 10.0;
        for (char c : std::string("a0104")) {
            const std::vector<timed_byte> out = m.feed(static_cast<uint8_t>(c), t);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_DOUBLE_EQ(out[0].at, t + 2 * ms) << c << " at speed " << speed;
            t = out[0].at;  // the console sends the next one when the echo is back
        }
        const std::vector<timed_byte> out = m.feed('\r', t);
        ASSERT_EQ(bytes_of(out), "\r0001\r\n?");
        EXPECT_DOUBLE_EQ(out[0].at, t + 2 * ms);
        for (size_t j = 1; j < out.size(); ++j)
            EXPECT_NEAR(out[j].at, t + 2 * ms + static_cast<double>(j) * ms, 1e-12) << j << " at speed " << speed;
    }
}

TEST(ReplayModel, TimeTheConsoleSpentWaitingIsNotPlayedAgain) {
    // Missing echoes: the echo time was the console's own time-outs.
    exchange_record late = recorded("c\r", "0000 0000 0000 0000\r\n?", 1000000, 20000);
    late.echoes[0] = {echo_state::missing, 0};
    late.result = exchange_result::bad_echo;
    // A reply cut off by a time-out: what came goes at once.
    exchange_record cut = recorded("a0104\r", "00", 12000, 500000);
    cut.result = exchange_result::time_out;

    replay_model m({late, cut}, 1.0);
    std::vector<timed_byte> out = m.feed('c', 1.0);
    EXPECT_TRUE(out.empty());
    out = m.feed('\r', 1.5);
    ASSERT_EQ(bytes_of(out), "\r0000 0000 0000 0000\r\n?");
    EXPECT_DOUBLE_EQ(out[0].at, 1.5);
    EXPECT_NEAR(out.back().at, 1.5 + 0.020, 1e-12);  // the reply keeps its own pace

    for (char c : std::string("a0104")) m.feed(static_cast<uint8_t>(c), 2.0);
    out = m.feed('\r', 2.0);
    ASSERT_EQ(bytes_of(out), "\r00");
    EXPECT_DOUBLE_EQ(out[1].at, out[0].at);
    EXPECT_DOUBLE_EQ(out[2].at, out[0].at);
}

TEST(ReplayModel, AHalfReceivedLineIsForgottenWhenTheLineComesBack) {
    replay_model m({recorded("a0104\r", "0001\r\n?")}, 1.0);
    answer(m, "a01");
    m.reset_line();
    EXPECT_EQ(answer(m, "a0104\r"), "a0104\r0001\r\n?");
    EXPECT_EQ(m.exchanges(), 1u);
}

TEST(ReplayModel, AnEmptyRecordingAnswersEveryCommandWithThePrompt) {
    replay_model m(std::vector<exchange_record>{}, 1.0);
    EXPECT_EQ(answer(m, "a0104\r"), "a0104\r?");
    EXPECT_EQ(m.exchanges(), 1u);
}


// A line that is a recorded command and also the start of a longer one is
// echoed as the longer one, which goes on; at its CR it is answered as
// itself.
TEST(ReplayModel, ALineThatIsACommandAndTheStartOfAnotherEchoesAsTheOneThatGoesOn) {
    exchange_record shorter = recorded("ab", "");  // recorded without its CR: the port took no more
    shorter.echoes = {{echo_state::wrong, 'X'}, {echo_state::wrong, 'Y'}};
    exchange_record longer = recorded("abc\r", "1\r\n?");
    for (echo_record& e : longer.echoes) e.received = static_cast<uint8_t>(std::toupper(e.received));
    exchange_record other = recorded("a0\r", "2\r\n?");
    replay_model m({shorter, longer, other}, 1.0);
    const struct {
        char sent;
        const char* back;
    } steps[] = {
        {'a', "X"},  // the first exchange that goes on from "a"
        {'b', "B"},  // "ab" itself ends here: the one that goes on
        {'c', "C"},
        {'\r', "\r1\r\n?"},
        {'a', "a"},  // after the exchange answered last: "a0\r" is next, in step
        {'0', "0"},
        {'\r', "\r2\r\n?"},
        {'a', "X"},  // round again
        {'x', "x"},  // never recorded
        {'\r', "\r?"},
    };
    for (const auto& s : steps) EXPECT_EQ(bytes_of(m.feed(static_cast<uint8_t>(s.sent), 0.0)), s.back) << s.sent;
}

TEST(ReplayModel, PlayedOnceItEndsAfterItsLastExchange) {
    replay_model m({recorded("a0104\r", "0001\r\n?"), recorded("a0106\r", "0002\r\n?")}, 1.0, false);
    EXPECT_EQ(answer(m, "a0104\r"), "a0104\r0001\r\n?");
    EXPECT_FALSE(m.played_through());
    EXPECT_EQ(answer(m, "a0106\r"), "a0106\r0002\r\n?");  // the last one is answered whole
    EXPECT_TRUE(m.played_through());
    EXPECT_EQ(answer(m, "a0104\r"), "");  // and then nothing, not even an echo
    EXPECT_EQ(m.exchanges(), 2u);
}

TEST(ReplayModel, PlayedOnceItEndsAtACommandWhoseMatchLiesBehind) {
    replay_model m({recorded("a0104\r", "0001\r\n?"), recorded("a0106\r", "0002\r\n?"),
                    recorded("a0108\r", "0003\r\n?")},
                   1.0, false);
    EXPECT_EQ(answer(m, "a0106\r"), "a0106\r0002\r\n?");
    EXPECT_EQ(answer(m, "a0110\r"), "a0110\r?");  // never recorded: the prompt, and on
    EXPECT_FALSE(m.played_through());
    // Only behind now: its characters are echoed as sent, its CR ends it.
    EXPECT_EQ(answer(m, "a0104"), "a0104");
    EXPECT_FALSE(m.played_through());
    EXPECT_EQ(answer(m, "\r"), "");
    EXPECT_TRUE(m.played_through());
    EXPECT_EQ(m.exchanges(), 2u);
}

// The memory this process has held at most since it was last reset, in kB.
long peak_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// One recorded command of L bytes: its index grows with L, not with L
// squared (a copy of every start of it would be L*L/2 bytes, 288 MB here).
TEST(ReplayModel, TheIndexOfALongCommandIsLinearInItsLength) {
    const size_t length = 24000;
    std::vector<exchange_record> recording = {recorded(std::string(length, 'a') + "\r", "0001\r\n?"),
                                              recorded("a0104\r", "0002\r\n?")};
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    const long before = peak_kb();
    ASSERT_GT(before, 0);
    {
        replay_model m(std::move(recording), 1.0);
        // The whole long command, echoed and answered as recorded.
        std::string back;
        for (size_t i = 0; i < length; ++i) back += bytes_of(m.feed('a', 0.0));
        EXPECT_EQ(back, std::string(length, 'a'));
        EXPECT_EQ(bytes_of(m.feed('\r', 0.0)), "\r0001\r\n?");
        EXPECT_EQ(answer(m, "a0104\r"), "a0104\r0002\r\n?");
    }
    EXPECT_LT(peak_kb() - before, 16 * 1024) << "kB more at the peak";
}

}  // namespace
}  // namespace dorvan
