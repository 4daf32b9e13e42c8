#include "shell/sweep_publish.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <thread>

namespace dorvan {
namespace {

using namespace std::chrono_literals;

// A broker that accepts at once and keeps what it is sent.
class accepting_client final : public mqtt_client {
public:
    void set_handler(handler* h) override { handler_ = h; }
    bool connect(std::string&) override { return true; }
    bool run(int timeout_ms, std::string&) override {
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
        if (topic == "rig") payloads_.push_back(payload);
        mid = ++mid_;
        return true;
    }
    void disconnect() override {}
    void wake() override {}
    std::vector<std::string> payloads() {
        std::lock_guard lock(mu_);
        return payloads_;
    }

private:
    handler* handler_ = nullptr;
    bool accepted_ = false;
    std::mutex mu_;
    std::vector<std::string> payloads_;
    int mid_ = 0;
};

TEST(SweepPublish, ASweepCarriesTheValuesReadInItAndNoneForTheOthers) {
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
    const std::array<bool, 2> fresh = {true, false};
    publish_sweep(pub, items, fresh);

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

TEST(SweepPublish, NothingHappensWithoutAPublisher) {
    screen_publish pub;
    const screen_definition def = parse_screen("Battery [H,0100,A,0]\n");
    start_screen_publish(pub, "dash_d.scn", def);
    EXPECT_FALSE(pub.names);
    item_table items;
    apply_items(def, items);
    publish_sweep(pub, items, std::array<bool, 1>{true});
}

}  // namespace
}  // namespace dorvan
