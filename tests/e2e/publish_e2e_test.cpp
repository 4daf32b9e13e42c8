// --publish end to end: the real console and `dorvan read` publishing to a
// real mosquitto on 127.0.0.1 started here, with mosquitto_sub as the
// independent reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "tmux_session.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"
#include "support/mosquitto_broker.h"

namespace dorvan::e2e {
namespace {

using dorvan::testing::find_program;
using dorvan::testing::mosquitto_broker;
using dorvan::testing::mqtt_subscriber;
using json = nlohmann::ordered_json;

constexpr const char* topic = "rig/bench1";
const std::string status = std::string(topic) + "/status";

// The slot of the dashboard, 65 columns.
std::string slot_text(const screen_capture& c) {
    std::string s = c.text_at(dashboard_slot_row, dashboard_slot_col, 65);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Past the wait for Enter, until the slot shows a text that starts with
// `prefix` (a report of the first pass is shown while the first sweep is
// still being drawn).
void to_slot_text(tmux_session& s, const std::string& prefix) {
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) { return slot_text(c).rfind(prefix, 0) == 0; },
                           "'" + prefix + "' in the slot", patience));
}

// A screen of three pinned fields, for values that hold still.
constexpr const char* pinned_screen =
    "Battery (V)  [H,0100,A,0]\n"
    "Ignition     [H,0104,B,0]\n"
    "Counter      [H,0112,R,0]\n"
    " ####\n";

class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        if (mosquitto_broker::program().empty() || find_program("mosquitto_sub").empty())
            GTEST_SKIP() << "mosquitto and mosquitto_sub are not installed (Debian mosquitto, mosquitto-clients)";
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Waits for `n` payloads on `on`.
    static bool wait_payloads(const mqtt_subscriber& sub, const std::string& on, std::size_t n) {
        return wait_until([&] { return sub.payloads(on).size() >= n; }, patience);
    }
    static bool wait_status(const mqtt_subscriber& sub, const std::string& value) {
        return wait_until([&] {
            const auto p = sub.payloads(status);
            return !p.empty() && p.back() == value;
        }, patience);
    }

    work_dir dir;
    mosquitto_broker broker;
};

TEST_F(Publish, TheDashboardSweepsArriveWithTheValuesTheScreenShows) {
    std::ofstream(dir.file("pins.scn")) << pinned_screen;
    pcu_sim sim(dir, {"--set", "hc11 0100=00e6", "--set", "hc11 0104=0001", "--set", "hc11 0112=fffe"});
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, std::string(topic) + "/#");
    ASSERT_TRUE(sub.started()) << sub.error();
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log();

    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--publish", broker.url(topic)}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    ASSERT_TRUE(wait_status(sub, "online")) << broker.log();
    ASSERT_TRUE(wait_payloads(sub, topic, 2)) << broker.log();
    const json sweep = json::parse(sub.payloads(topic).back());
    EXPECT_EQ(sweep["screen"], "dash_d.scn");
    ASSERT_EQ(sweep["items"].size(), dashboard_fields.size());
    const screen_capture c = s.capture();
    // Every item in table order, with the fields of dorvan read --json.
    for (std::size_t k = 0; k < dashboard_fields.size(); ++k) {
        const json& item = sweep["items"][k];
        std::vector<std::string> keys;
        for (auto it = item.begin(); it != item.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"key", "location", "address", "format", "bit", "raw", "value",
                                                  "label", "unit", "result", "message"}));
        EXPECT_EQ(item["result"], "ok") << k;
    }
    EXPECT_EQ(sweep["items"][0]["label"], "Battery");
    EXPECT_EQ(sweep["items"][0]["unit"], "V");
    EXPECT_EQ(sweep["items"][0]["key"], "H,0100,A,0");
    EXPECT_GE(sweep["seq"].get<int>(), 2);
    EXPECT_EQ(sweep["revision"], "d");
    EXPECT_FALSE(sweep["bench"].get<std::string>().empty());
    EXPECT_EQ(sweep["items"][0]["address"], "0100");
    EXPECT_EQ(sweep["items"][0]["raw"], 0xe6);
    EXPECT_DOUBLE_EQ(sweep["items"][0]["value"].get<double>(), 13.75);
    EXPECT_EQ(c.text_at(4, 22, 8), "[ 13.75]");
    const field_at& ignition = dashboard_field("ignition run");
    EXPECT_EQ(c.text_at(ignition.row, ignition.col, 4), "[ON ");
    EXPECT_EQ(sweep["items"][8]["label"], "Ignition run");
    EXPECT_EQ(sweep["items"][8]["value"], 1);
    const field_at& counter = dashboard_field("main loop counter");
    EXPECT_EQ(c.text_at(counter.row, counter.col, 8), "[-00002]");
    EXPECT_EQ(sweep["items"][7]["value"], -2);
    EXPECT_EQ(sweep["items"][7]["raw"], 0xfffe);

    // Another screen: its own file name and items.
    s.send_text("c");
    ASSERT_TRUE(s.wait_for("Custom display input file name (32 chars max)?", patience));
    s.send_text("pins.scn");
    s.send_keys("Enter");
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(wait_until([&] {
        const auto p = sub.payloads(topic);
        return !p.empty() && json::parse(p.back())["screen"] == "pins.scn";
    }, patience));
    const json pins = json::parse(sub.payloads(topic).back());
    ASSERT_EQ(pins["items"].size(), 3u);
    EXPECT_EQ(pins["items"][0]["label"], "Battery");
    EXPECT_EQ(pins["items"][2]["value"], -2);

    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
    EXPECT_TRUE(wait_status(sub, "offline")) << broker.log();
}

TEST_F(Publish, TheLastWillSaysOfflineWhenTheConsoleIsKilled) {
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, status);
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log();
    child_process console;
    ASSERT_TRUE(console.start({dorvan_binary, "--simulate", "--count-ns", "0", "--publish", broker.url(topic)},
                              child_options().terminal(80, 25), error))
        << error;
    ASSERT_TRUE(wait_status(sub, "online")) << broker.log();
    console.signal(SIGKILL);
    console.wait_exit(patience);
    EXPECT_TRUE(wait_status(sub, "offline")) << broker.log();
}

TEST_F(Publish, ABrokerDownAtStartUpIsReachedOnceItComes) {
    // A message pause of 0.2 s, so the slot's messages stay to be seen.
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "20", "--publish", broker.url(topic)}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_slot_text(s, "MQTT: cannot reach the broker: "));

    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, std::string(topic) + "/#");
    ASSERT_TRUE(sub.wait_subscribed(broker, patience));
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) {
        return slot_text(c).rfind("MQTT: connected to the broker", 0) == 0;
    }, "connected in the slot", patience)) << broker.log();
    EXPECT_TRUE(wait_payloads(sub, topic, 1)) << broker.log();
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
}

TEST_F(Publish, PollingKeepsItsRateWhileTheBrokerGoesAndComesBack) {
    pcu_sim sim(dir, {});
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "20", "--publish", broker.url(topic)}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_slot_text(s, "MQTT: connected to the broker"));

    // Exchanges in equal stretches with the broker up, away and back; each
    // stretch is long against one exchange, so a stall shows as a share.
    const auto exchanges_over = [&](milliseconds stretch) {
        const long before = sim.stats()["exchanges"];
        std::this_thread::sleep_for(stretch);
        return sim.stats()["exchanges"] - before;
    };
    const long up = exchanges_over(1500ms);
    broker.stop();
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) {
        return slot_text(c) == "MQTT: connection to the broker lost";
    }, "lost in the slot", patience));
    const long away = exchanges_over(1500ms);
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, std::string(topic) + "/#");
    ASSERT_TRUE(sub.wait_subscribed(broker, patience));
    ASSERT_TRUE(wait_payloads(sub, topic, 1)) << broker.log();
    const long back = exchanges_over(1500ms);
    EXPECT_GT(up, 22);
    EXPECT_GT(away, up / 2) << "up " << up << ", away " << away;
    EXPECT_GT(back, up / 2) << "up " << up << ", back " << back;
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
}

TEST_F(Publish, ASingleReadIsPublishedBeforeDorvanReadEnds) {
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, std::string(topic) + "/#");
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log();
    const run_result r = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                           broker.url(topic), "--screen", dir.file("dash_d.scn"), "X,1,B,15"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(wait_payloads(sub, topic, 1)) << broker.log();
    ASSERT_TRUE(wait_status(sub, "offline")) << broker.log();
    EXPECT_EQ(sub.payloads(status), (std::vector<std::string>{"online", "offline"}));
    const json round = json::parse(sub.payloads(topic).front());
    EXPECT_TRUE(round["screen"].is_null()) << "the items are not one screen's";
    ASSERT_EQ(round["items"].size(), dashboard_fields.size() + 1);
    EXPECT_EQ(round["items"][0]["label"], "Battery");
    EXPECT_EQ(round["seq"], 1);
    EXPECT_TRUE(round["revision"].is_null());
    EXPECT_TRUE(round["items"].back()["label"].is_null());
    EXPECT_EQ(round["items"].back()["location"], "X");
}

// A CA and a server certificate for 127.0.0.1, made here.
bool make_certificates(const mosquitto_broker& broker, const std::string& name, std::string& error) {
    const std::string d = broker.dir();
    const std::string cmd =
        "cd " + sh_quote(d) + " && " +
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name + "-ca -keyout " + name +
        "-ca.key -out " + name + "-ca.pem && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + name + "-server.key -out " + name +
        "-server.csr && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && "
        "openssl x509 -req -in " + name + "-server.csr -CA " + name + "-ca.pem -CAkey " + name +
        "-ca.key -CAcreateserial -days 2 -extfile san.ext -out " + name + "-server.pem";
    const run_result r = run_to_end({"/bin/sh", "-c", cmd}, child_options(), patience);
    if (r.status != 0) error = r.err;
    return r.status == 0;
}

TEST_F(Publish, TlsWithAPrivateCaAndTheNameChecked) {
    std::string error;
    ASSERT_TRUE(make_certificates(broker, "good", error)) << error;
    ASSERT_TRUE(make_certificates(broker, "other", error)) << error;
    broker.use_tls(broker.file("good-server.pem"), broker.file("good-server.key"));
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, topic, {"--cafile", broker.file("good-ca.pem")});
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log() << sub.errors();

    const run_result ok = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                            broker.url(topic), "--publish-ca", broker.file("good-ca.pem"),
                                            "--every", "0.2", "--count", "10", "H,0100,A,0"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.err.find("MQTT: connected to the broker"), std::string::npos) << ok.err;
    EXPECT_TRUE(wait_payloads(sub, topic, 1)) << broker.log();

    // Signed by another CA: never connected, and the reason told.
    const std::size_t before = sub.payloads(topic).size();
    const run_result other = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                               broker.url(topic), "--publish-ca", broker.file("other-ca.pem"),
                                               "--every", "0.2", "--count", "5", "H,0100,A,0"});
    EXPECT_EQ(other.status, 5) << other.err;
    EXPECT_NE(other.err.find("MQTT: cannot reach the broker: "), std::string::npos) << other.err;
    EXPECT_EQ(other.err.find("MQTT: connected"), std::string::npos) << other.err;
    EXPECT_EQ(sub.payloads(topic).size(), before);

    // The right CA, but a name the certificate does not hold.
    const std::string by_name = "mqtts://localhost:" + std::to_string(broker.port()) + "/" + topic;
    const run_result name = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                              by_name, "--publish-ca", broker.file("good-ca.pem"), "--every", "0.2",
                                              "--count", "5", "H,0100,A,0"});
    EXPECT_EQ(name.err.find("MQTT: connected"), std::string::npos) << name.err;
}

TEST_F(Publish, ALoginWithThePasswordFromTheEnvironmentOrAFile) {
    const std::string passwd = broker.file("passwd");
    const run_result made = run_to_end({find_program("mosquitto_passwd"), "-b", "-c", passwd, "tech", "s3cret"},
                                       child_options(), patience);
    ASSERT_EQ(made.status, 0) << made.err;
    broker.use_password_file(passwd);
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, topic, {"-u", "tech", "-P", "s3cret"});
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log() << sub.errors();

    const std::vector<std::string> read = {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                           broker.url(topic, "tech"), "--every", "0.2", "--count", "5",
                                           "H,0100,A,0"};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("DORVAN_MQTT_PASSWORD=", 0) != 0) env.emplace_back(*e);
    env.push_back("DORVAN_MQTT_PASSWORD=s3cret");
    const run_result right = run_to_end(read, child_options().with_env(env), patience);
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_NE(right.err.find("MQTT: connected to the broker"), std::string::npos) << right.err;
    EXPECT_TRUE(wait_payloads(sub, topic, 1)) << broker.log();

    std::ofstream(dir.file("pw")) << "wrong\n";
    std::vector<std::string> with_file = read;
    with_file.insert(with_file.end(), {"--publish-password-file", dir.file("pw")});
    const run_result wrong = run_to_end(with_file, child_options().with_env(env), patience);
    EXPECT_NE(wrong.err.find("MQTT: the broker refused the login: not authorised"), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find("wrong"), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find("s3cret"), std::string::npos) << wrong.err;

    // The console shows the refusal in the slot.
    env.back() = "DORVAN_MQTT_PASSWORD=wrong";
    session_options so = in_dir(dir.path());
    so.with_env("DORVAN_MQTT_PASSWORD=wrong");
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "20", "--publish", broker.url(topic, "tech")}), so);
    ASSERT_NO_FATAL_FAILURE(to_slot_text(s, "MQTT: the broker refused the login: not authorised"));
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
}

TEST_F(Publish, ABadUrlOrAMissingCaFileIsABadCommandLine) {
    struct bad_case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<bad_case> cases = {
        {{"--publish", "http://127.0.0.1/x"}, "bad broker URL 'http://127.0.0.1/x'"},
        {{"--publish", "mqtt://127.0.0.1"}, "no topic"},
        {{"--publish", "mqtt://u:pw@127.0.0.1/t"}, "must not hold a password"},
        {{"--publish", "mqtts://127.0.0.1/t", "--publish-ca", dir.file("none.pem")}, "cannot open CA file"},
    };
    for (const bad_case& c : cases) {
        for (const bool read : {false, true}) {
            std::vector<std::string> args = {dorvan_binary};
            if (read) args.insert(args.end(), {"read", "--simulate", "H,0100"});
            else args.push_back("--simulate");
            args.insert(args.end(), c.args.begin(), c.args.end());
            const run_result r = run_program(dir, args);
            EXPECT_EQ(r.status, 2) << c.args.back() << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("pw@"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace dorvan::e2e

#endif
