#include "shell/sweep_publish.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <thread>

#include "support/test_session.h"

namespace dorvan {
namespace {

using namespace std::chrono_literals;

// A broker that accepts at once and keeps what it is sent.
class accepting_client final : public mqtt_client {
public:
    explicit accepting_client(bool refuse = false) : refuse_(refuse) {}
    void set_handler(handler* h) override { handler_ = h; }
    bool connect(std::string&) override { return true; }
    bool run(int timeout_ms, std::string&) override {
        // Refusal repeats on each run: the handler gets code 5 with its text, and the false return
        // ends the connection attempt.
        if (refuse_) {
            handler_->on_connack(5, "not authorised");
            return false;
        }
        // The first run reports the accepted login; later runs only wait, at most 5 ms, so the
        // caller's loop neither spins nor delays a stop by a long timeout.
        if (!accepted_) {
            accepted_ = true;
            handler_->on_connack(0, "");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 5)));
        }
        return true;
    }
    bool publish(const std::string& topic, const std::string& payload, bool, int& mid, std::string&) override {
        std::lock_guard lock(mu_);
        // Only payloads for the "rig" topic are kept. Publishes to other topics still succeed and
        // get a message id, but do not count in the test's check for exactly one payload.
        if (topic == "rig") payloads_.push_back(payload);
        mid = ++mid_;
        return true;
    }
    void disconnect() override {}
    void wake() override {}
    // Returns a copy made under the lock, because the test polls while the publisher may be adding
    // a payload.
    std::vector<std::string> payloads() {
        std::lock_guard lock(mu_);
        return payloads_;
    }

private:
    handler* handler_ = nullptr;
    bool refuse_;
    bool accepted_ = false;
    std::mutex mu_;
    std::vector<std::string> payloads_;
    int mid_ = 0;
};

TEST(SweepPublish, ASweepCarriesTheValuesReadInItAndNoneForTheOthers) {
    // The publisher takes ownership through the unique_ptr; the raw pointer is kept to read the
    // payloads and is valid only while the publisher lives.
    auto* client = new accepting_client;
    sweep_publisher publisher(std::unique_ptr<mqtt_client>(client), "rig");
    publisher.start();
    screen_publish pub;
    pub.publisher = &publisher;
    pub.bench = "rig-3";
    pub.revision = 'F';
    const screen_definition def = parse_screen("Battery (V) [H,0100,A,0]  Lamp [H,0104,B,3]\n");
    start_screen_publish(pub, "dash_d.scn", def);

    item_table items;
    apply_items(def, items);
    items.di[0].data = 230;
    items.di[1].data = 8;  // kept from an earlier sweep: not read in this one
    // One flag per item, in screen order: Battery was read in this sweep, Lamp was not. Lamp must
    // therefore go out with a null raw and value and the result "failed", although its data still
    // holds 8.
    const std::array<bool, 2> fresh = {true, false};
    publish_sweep(pub, items, fresh);

    // The deadline turns a payload that never comes into a failed size check below instead of an
    // endless loop.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (client->payloads().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(client->payloads().size(), 1u);
    const nlohmann::json j = nlohmann::json::parse(client->payloads()[0]);
    EXPECT_EQ(j["screen"], "dash_d.scn");
    EXPECT_EQ(j["seq"], 1);
    EXPECT_EQ(j["dropped"], 0);
    EXPECT_EQ(j["revision"], "F");
    EXPECT_EQ(j["bench"], "rig-3");
    ASSERT_EQ(j["items"].size(), 2u);
    EXPECT_EQ(j["items"][0]["key"], "H,0100,A,0");
    // The "(V)" of the screen text is split off into the unit, leaving the bare label; Lamp has no
    // such part, so its unit is null.
    EXPECT_EQ(j["items"][0]["label"], "Battery");
    EXPECT_EQ(j["items"][0]["unit"], "V");
    EXPECT_TRUE(j["items"][1]["unit"].is_null());
    EXPECT_EQ(j["items"][0]["raw"], 230);
    EXPECT_EQ(j["items"][0]["result"], "ok");
    EXPECT_EQ(j["items"][1]["label"], "Lamp");
    EXPECT_TRUE(j["items"][1]["raw"].is_null());
    EXPECT_TRUE(j["items"][1]["value"].is_null());
    EXPECT_EQ(j["items"][1]["result"], "failed");
    publisher.stop(50ms);  // nothing is acknowledged here: the grace runs out
}

// Broker news is shown in the slot without the message pause and stands
// there for the pause's length; a fault that lasts comes back every
// fault_repeat and stays in the title.
TEST(SweepPublish, BrokerNewsTakesNoPauseAndALastingFaultIsShownAgain) {
    testing::test_rig r;
    // The slot is put at row 18, column 10, the place text_at reads below.
    r.s.regions.err_msg_row = 18;
    r.s.regions.err_msg_col = 10;
    publisher_limits limits;
    limits.first_retry = 1ms;
    limits.max_retry = 2ms;
    sweep_publisher publisher(std::make_unique<accepting_client>(true), "rig", limits);
    screen_publish pub;
    pub.publisher = &publisher;
    // An hour keeps the note held however slowly the test runs; clearing note_until further down
    // ends the hold without waiting.
    pub.note_hold = 1h;
    std::vector<std::string> titles;
    pub.show_fault = [&](const std::string& fault) { titles.push_back(fault); };
    publisher.start();
    const std::string refusal = "MQTT: the broker refused the login: not authorised";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!publisher.has_reports() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    show_publish_reports(pub, r.con, r.s.regions);
    EXPECT_EQ(r.screen().text_at(18, 10, static_cast<int>(refusal.size())), refusal);
    EXPECT_TRUE(r.pace.counts.empty()) << "no pause";
    EXPECT_TRUE(publish_note_held(pub));
    // One call with the same text as the slot: the title is given the fault once, not once per
    // retry.
    EXPECT_EQ(titles, std::vector<std::string>{refusal});

    // The slot is blanked so that a second showing would be visible. The client goes on refusing,
    // yet nothing may be drawn before fault_repeat has passed.
    blank_err_msg(r.con, r.s.regions);
    show_publish_reports(pub, r.con, r.s.regions);
    EXPECT_EQ(r.screen().text_at(18, 10, 5), "     ") << "not again before its time";
    // Moving both time stamps back by one fault_repeat makes the repeat due now, without a real
    // wait.
    pub.fault_shown -= fault_repeat;
    pub.fault_checked -= fault_repeat;
    show_publish_reports(pub, r.con, r.s.regions);
    EXPECT_EQ(r.screen().text_at(18, 10, static_cast<int>(refusal.size())), refusal);
    EXPECT_TRUE(r.pace.counts.empty());
    pub.note_until = {};
    EXPECT_FALSE(publish_note_held(pub));
    publisher.stop(10ms);
}

TEST(SweepPublish, NothingHappensWithoutAPublisher) {
    screen_publish pub;
    const screen_definition def = parse_screen("Battery [H,0100,A,0]\n");
    start_screen_publish(pub, "dash_d.scn", def);
    EXPECT_FALSE(pub.names);
    item_table items;
    apply_items(def, items);
    // Nothing is left to compare here: the call only has to return with the publisher null, even
    // for an item marked fresh.
    publish_sweep(pub, items, std::array<bool, 1>{true});
}

}  // namespace
}  // namespace dorvan
