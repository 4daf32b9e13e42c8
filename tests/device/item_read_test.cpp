#include "device/item_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/pacer.h"
#include "support/link_rig.h"

namespace dorvan {
namespace {

// A stop request as a signal would leave it: a flag, asked when the reader
// chooses.
class flag_stop final : public read_stop {
public:
    bool stop = false;
    bool stop_requested() override { return stop; }
};

// A pause during which the stop request comes.
class stopping_pacer final : public pacer {
public:
    explicit stopping_pacer(flag_stop& s) : stop_(s) {}
    std::vector<int32_t> counts;
    void wait_counts(int32_t count) override {
        counts.push_back(count);
        stop_.stop = true;
    }

private:
    flag_stop& stop_;
};

struct rig : testing::link_rig {
    data_item item;
    fault_words fwords = {0x1111, 0x2222, 0x3333, 0x4444};
    flag_stop stop;

    rig() {
        item.data = 0x0777;
        // The HC11 word 0abc everywhere, the TMS320 value 0200 behind an
        // acknowledged hand-over.
        port.echo_and_answer([](const std::string& cmd) {
            if (cmd[0] == 'b') return "OK?";
            return cmd == "a2010" ? "0200?" : "0abc?";
        });
    }
    value_taken read(char loc, uint16_t address) {
        item.loc = loc;
        item.address = address;
        return peek_item(link(), pace, line_breaks::dropped, fwords, stop, item);
    }
};

struct location_case {
    char loc;
    uint16_t address;
    const char* sent;
    value_taken taken;
    uint16_t data;
    const char* message;  // "" for none
};

TEST(PeekItem, ReadsByTheDataLocation) {
    const location_case cases[] = {
        {'H', 0x0104, "a0104\r", value_taken::fresh, 0x0abc, ""},
        {'T', 0x0012, "b20360012\ra2010\r", value_taken::fresh, 0x0200, ""},
        {'X', 2, "", value_taken::fresh, 0x3333, ""},
        {'X', 7, "", value_taken::none, 0x0777, "Fault word index out of range (must be 0 to 3)."},
        // Not a location: nothing is sent and nothing shown, the caller says it.
        {'E', 0x0104, "", value_taken::bad_location, 0x0777, ""},
        {'h', 0x0104, "", value_taken::bad_location, 0x0777, ""},
        {'\0', 0x0104, "", value_taken::bad_location, 0x0777, ""},
    };
    for (const location_case& c : cases) {
        SCOPED_TRACE(std::string(1, c.loc) + " " + std::to_string(c.address));
        rig r;
        EXPECT_EQ(r.read(c.loc, c.address), c.taken);
        EXPECT_EQ(r.port.sent, c.sent);
        EXPECT_EQ(r.item.data, c.data);
        if (c.message[0] == '\0') {
            EXPECT_TRUE(r.shown().empty()) << r.shown().front();
        } else {
            EXPECT_EQ(r.shown(), std::vector<std::string>{c.message});
        }
    }
}

TEST(PeekItem, UnconfirmedHandOverStoresTheValueAsUnconfirmed) {
    rig r;
    r.port.echo_and_answer([](const std::string& cmd) { return cmd[0] == 'b' ? "?" : "0200?"; });
    EXPECT_EQ(r.read('T', 0x0012), value_taken::unconfirmed);
    EXPECT_EQ(r.item.data, 0x0200);
}

// Trips once the first exchange is over: asked only between exchanges, it
// finds a stop as soon as anything has gone out.
class stop_after_first_exchange final : public read_stop {
public:
    explicit stop_after_first_exchange(const std::string& sent) : sent_(sent) {}
    bool stop_requested() override { return !sent_.empty(); }

private:
    const std::string& sent_;
};

enum class stop_when { never, after_first_exchange, in_pause };

struct stop_case {
    const char* name;
    bool device_silent;
    stop_when when;
    const char* sent;
    std::vector<int32_t> pauses;
    value_taken taken;
    uint16_t data;
    std::size_t messages;
};

// A stop is taken after the hand-over, before the read: against a silent
// device the read's own time-out is not waited for.
TEST(PeekTmsData, AStopBetweenTheTwoExchangesEndsTheReadWithNothingStored) {
    const stop_case cases[] = {
        {"no stop", false, stop_when::never, "b20360012\ra2010\r", {tms_handover_count}, value_taken::fresh, 0x0200,
         0},
        {"after the hand-over", false, stop_when::after_first_exchange, "b20360012\r", {}, value_taken::stopped,
         0x0777, 0},
        // The hand-over's lost echo and time-out, and no second time-out.
        {"after a silent hand-over", true, stop_when::after_first_exchange, "b20360012\r", {}, value_taken::stopped,
         0x0777, 2},
        {"in the pause", false, stop_when::in_pause, "b20360012\r", {tms_handover_count}, value_taken::stopped, 0x0777,
         0},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        rig r;
        if (c.device_silent) r.port.responder = nullptr;
        r.item.loc = 'T';
        r.item.address = 0x0012;
        stop_after_first_exchange after_first(r.port.sent);
        stopping_pacer stop_in_pause(r.stop);
        read_stop& stop = c.when == stop_when::after_first_exchange ? static_cast<read_stop&>(after_first) : r.stop;
        pacer& pause = c.when == stop_when::in_pause ? static_cast<pacer&>(stop_in_pause) : r.pace;

        EXPECT_EQ(peek_tms_data(r.link(), pause, line_breaks::dropped, stop, r.item), c.taken);
        EXPECT_EQ(r.port.sent, c.sent);
        EXPECT_EQ(c.when == stop_when::in_pause ? stop_in_pause.counts : r.pace.counts, c.pauses);
        EXPECT_EQ(r.item.data, c.data);
        EXPECT_EQ(r.shown().size(), c.messages);
    }
}

}  // namespace
}  // namespace dorvan
