// The exchange telling its echo and its reply apart.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "serial/exchange.h"
#include "support/link_rig.h"

namespace dorvan {
namespace {

// Runs one command against a scripted far end four ways, and checks that the exchange judges echo
// and reply apart. The responder answers each character as the port sends it, so by the time
// exchange() returns the outcome rests on the case alone. ok() needs both halves to be right.
struct outcome_case {
    const char* name;
    bool echo_right;  // the far end echoes every character as sent
    const char* reply;
    bool echoed, complete;
};

TEST(ExchangeDetailed, TellsTheEchoAndTheReplyApart) {
    const outcome_case cases[] = {
        {"good", true, "0104?", true, true},
        {"wrong_echo_complete_reply", false, "0104?", false, true},
        {"reply_without_its_prompt", true, "0104", true, false},
        {"wrong_echo_and_no_prompt", false, "", false, false},
    };
    for (const outcome_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::link_rig rig;
        rig.port.responder = [&c](uint8_t sent, std::deque<uint8_t>& in) {
            // The CR comes back unchanged even with a wrong echo; the five characters before it
            // come back as '#'. The reply queues behind the CR's echo.
            in.push_back(c.echo_right || sent == '\r' ? sent : '#');
            if (sent == '\r')
                for (const char* p = c.reply; *p; ++p) in.push_back(static_cast<uint8_t>(*p));
        };
        const exchange_reply r = exchange(rig.link(), "a0104\r", line_breaks::dropped);
        EXPECT_EQ(rig.port.sent, "a0104\r");
        EXPECT_EQ(r.echoed, c.echoed);
        EXPECT_EQ(r.complete, c.complete);
        EXPECT_EQ(r.ok(), c.echoed && c.complete);
        EXPECT_EQ(r.answered, r.ok()) << "no answer asked for";
        if (c.complete) {
            EXPECT_EQ(r.text, c.reply);
        }
    }
}

}  // namespace
}  // namespace dorvan
