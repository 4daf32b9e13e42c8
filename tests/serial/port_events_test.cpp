// What a port tells its observer: opened when the observer is set, lost
// when the device goes away, reopened when it is back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/termios_port.h"
#include "sim/pty_host.h"
#include "support/temp_dir.h"

namespace dorvan {
namespace {

struct event_log final : link_observer {
    std::vector<port_event> events;
    void on_exchange(const exchange_record&) override {}
    void on_port_event(const port_event& e) override { events.push_back(e); }
};

std::vector<port_event_kind> kinds(const event_log& log) {
    std::vector<port_event_kind> out;
    for (const port_event& e : log.events) out.push_back(e.kind);
    return out;
}

// The simulated PCU on a pseudo-terminal, and a port open on it.
class PortEvents : public ::testing::Test {
protected:
    void SetUp() override {
        o.link_path = dir.file("pcu");
        host = pty_host::start(o, error);
        ASSERT_TRUE(host) << error;
        port = termios_port::open(o.link_path, port_settings{50, 50}, error);
        ASSERT_TRUE(port) << error;
    }
    testing::temp_dir dir{"dorvan-port-events"};  // the link's, private to the test
    host_options o;
    std::string error;
    std::unique_ptr<pty_host> host;
    std::unique_ptr<termios_port> port;
};

TEST_F(PortEvents, OpenedLostAndReopenedAsTheDeviceGoesAndComes) {
    event_log log;
    port->set_observer(&log);
    ASSERT_EQ(kinds(log), std::vector<port_event_kind>{port_event_kind::opened});
    EXPECT_EQ(log.events[0].device, o.link_path);
    EXPECT_EQ(log.events[0].rx_timeout_ms, 50);
    EXPECT_EQ(log.events[0].low_latency, low_latency_state::refused) << "a pseudo-terminal has no such setting";
    EXPECT_TRUE(log.events[0].line_set);

    host->disconnect();
    uint8_t c = 0;
    EXPECT_FALSE(port->receive_char(c));
    ASSERT_EQ(kinds(log), (std::vector<port_event_kind>{port_event_kind::opened, port_event_kind::lost}));
    EXPECT_FALSE(log.events[1].detail.empty());

    // While it is away nothing more is reported.
    EXPECT_FALSE(port->receive_char(c));
    EXPECT_EQ(log.events.size(), 2u);

    ASSERT_TRUE(host->reconnect(error)) << error;
    port->discard_pending(1);
    EXPECT_EQ(kinds(log), (std::vector<port_event_kind>{port_event_kind::opened, port_event_kind::lost,
                                                        port_event_kind::reopened}));
}

TEST_F(PortEvents, NoObserverNoEvents) {
    event_log log;
    port->set_observer(&log);
    port->set_observer(nullptr);
    host->disconnect();
    uint8_t c = 0;
    EXPECT_FALSE(port->receive_char(c));
    EXPECT_EQ(log.events.size(), 1u) << "only the open, reported while it watched";
}

}  // namespace
}  // namespace dorvan
