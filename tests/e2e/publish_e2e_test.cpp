// --publish end to end: the real console and `dorvan read` publishing to a
// real mosquitto on 127.0.0.1 started here, with mosquitto_sub as the
// independent reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tmux_session.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"
#include "support/hostile_broker.h"
#include "support/mosquitto_broker.h"

namespace dorvan::e2e {
namespace {

using dorvan::testing::broker_kind;
using dorvan::testing::find_program;
using dorvan::testing::hostile_broker;
using dorvan::testing::mosquitto_broker;
using dorvan::testing::mqtt_subscriber;
using json = nlohmann::ordered_json;

constexpr const char* topic = "rig/bench1";
// Sweeps go to the topic itself and "online" or "offline" to rig/bench1/status, so a subscriber to
// rig/bench1/# sees both and one to the plain topic sees sweeps alone. Two tests below bind a
// local named status, which hides this one there.
const std::string status = std::string(topic) + "/status";

// The slot of the dashboard, 65 columns.
std::string slot_text(const screen_capture& c) {
    // The slot is read at its full width and the blanks at the end are cut, so callers can compare
    // a whole message with ==. An empty slot gives an empty string.
    std::string s = c.text_at(dashboard_slot_row, dashboard_slot_col, 65);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Past the wait for Enter, until the slot shows a text that starts with
// `prefix` (a report of the first pass is shown while the first sweep is
// still being drawn).
void to_slot_text(tmux_session& s, const std::string& prefix) {
    // A fatal assertion returns only from the function it stands in. The wrapper makes this helper
    // stop when past_enter failed, and callers wrap this helper for the same reason.
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    // Only the beginning is compared, because some messages go on with a reason that depends on
    // the system.
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) { return slot_text(c).rfind(prefix, 0) == 0; },
                           "'" + prefix + "' in the slot", patience));
}

// A screen of three pinned fields, for values that hold still.
constexpr const char* pinned_screen =
    "Battery (V)  [H,0100,A,0]\n"
    "Ignition     [H,0104,B,0]\n"
    "Counter      [H,0112,R,0]\n"
    " ####\n";

// The broker is a member but is not started here: each test first sets up TLS, passwords, an ACL
// or limits, then calls start(). Its URL can be used before that, which the tests with a broker
// still down rely on. Programs publish to the broker, mqtt_subscriber collects what arrives, and
// the tests poll it with wait_until up to patience. The hostile_broker tests leave this broker
// stopped and use only the directory.
class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests can take the programs for
        // granted.
        if (mosquitto_broker::program().empty() || find_program("mosquitto_sub").empty())
            GTEST_SKIP() << "mosquitto and mosquitto_sub are not installed (Debian mosquitto, mosquitto-clients)";
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Waits for `n` payloads on `on`.
    static bool wait_payloads(const mqtt_subscriber& sub, const std::string& on, std::size_t n) {
        // The list can grow past n between two polls, so the test is for at least n. A test that
        // needs an exact count has to check it afterwards.
        return wait_until([&] { return sub.payloads(on).size() >= n; }, patience);
    }
    static bool wait_status(const mqtt_subscriber& sub, const std::string& value) {
        return wait_until([&] {
            const auto p = sub.payloads(status);
            // The latest status counts, not any earlier one: after "online" and then "offline",
            // waiting for "online" would fail. The check for empty has to come first, as back()
            // needs an element.
            return !p.empty() && p.back() == value;
        }, patience);
    }

    work_dir dir;
    mosquitto_broker broker;
};

TEST_F(Publish, TheDashboardSweepsArriveWithTheValuesTheScreenShows) {
    std::ofstream(dir.file("pins.scn")) << pinned_screen;
    // Fixed memory values let a sweep be compared with a screen captured at another moment. 00e6
    // is 230 raw and shows as 13.75; fffe is 65534 unsigned, and as a signed 16-bit number 65534 -
    // 65536 = -2.
    pcu_sim sim(dir, {"--set", "hc11 0100=00e6", "--set", "hc11 0104=0001", "--set", "hc11 0112=fffe"});
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, std::string(topic) + "/#");
    ASSERT_TRUE(sub.started()) << sub.error();
    // The subscription has to stand before the console starts, otherwise the first messages could
    // pass before anyone listens.
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log();

    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--publish", broker.url(topic)}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    ASSERT_TRUE(wait_status(sub, "online")) << broker.log();
    // Two payloads are awaited and the latest is parsed, which is why the sequence number checked
    // below must be at least 2.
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
        // The comparison includes the order of the keys. It works because json here is
        // ordered_json, which keeps them as they came in the text; the plain nlohmann::json would
        // sort them by name.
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
    // The address is a string of hex digits but raw is a number, so it is compared with 0xe6, that
    // is 230.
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
    // The same field appears twice: value is the signed reading, -2, and raw the unsigned word,
    // 65534.
    EXPECT_EQ(sweep["items"][7]["raw"], 0xfffe);

    // Another screen: its own file name and items.
    s.send_text("c");
    ASSERT_TRUE(s.wait_for("Custom display input file name (32 chars max)?", patience));
    s.send_text("pins.scn");
    s.send_keys("Enter");
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    // Sweeps of the old screen may still be arriving after the switch, so the wait looks at the
    // latest payload's screen name and not at a count. Once pins.scn has appeared, nothing here
    // switches back, and the payload read next is of that screen too.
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

// A read that fails in the console's sweep carries the message the slot
// showed for it.
TEST_F(Publish, AFailedReadOfTheConsoleCarriesItsMessage) {
    pcu_sim sim(dir, {"--no-ok"});
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, topic);
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log();
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--publish", broker.url(topic)}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(wait_payloads(sub, topic, 2)) << broker.log();
    const json sweep = json::parse(sub.payloads(topic)[1]);
    // Counted so that the test cannot pass on a sweep in which every read went well: the loop
    // alone would then have checked only null messages.
    std::size_t failed = 0;
    for (const json& item : sweep["items"]) {
        if (item["result"] == "ok") {
            EXPECT_TRUE(item["message"].is_null()) << item;
            continue;
        }
        ++failed;
        // The reads that fail are those with location T; items that are "ok" must have a null
        // message instead of an empty or left-over one.
        EXPECT_EQ(item["location"], "T") << item;
        EXPECT_NE(item["message"].get<std::string>().find("'OK?' not found"), std::string::npos) << item;
    }
    EXPECT_GT(failed, 0u) << sweep;
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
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
    // SIGKILL cannot be caught, so the console has no chance to publish "offline" itself. The
    // status that follows can only be the last will, which the broker sends when the connection
    // breaks. The console runs as a direct child on its own terminal, so the signal goes to it and
    // not to a tmux session.
    console.signal(SIGKILL);
    console.wait_exit(patience);
    EXPECT_TRUE(wait_status(sub, "offline")) << broker.log();
}

TEST_F(Publish, ABrokerDownAtStartUpIsReachedOnceItComes) {
    // A message pause of 0.2 s, so the slot's messages stay to be seen.
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "20", "--publish", broker.url(topic)}),
                   in_dir(dir.path()));
    // The failure has to be seen before the broker is started; only then does the later
    // "connected" prove that the console kept trying by itself.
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

TEST_F(Publish, PollingGoesOnWhileTheBrokerGoesAndComesBack) {
    pcu_sim sim(dir, {});
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "20", "--publish", broker.url(topic)}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_slot_text(s, "MQTT: connected to the broker"));

    // Two whole sweeps of the dashboard go by in each state of the broker.
    // (The rate itself, against a run without --publish, is measured by
    // bench/run.)
    const auto polling_goes_on = [&] {
        // The count comes from the simulator, so it measures polling on the serial side whatever
        // the broker does. With 100 exchanges at the start, the wait ends at 100 + 2 * 22 = 144.
        const long before = sim.stats()["exchanges"];
        return wait_until([&] { return sim.stats()["exchanges"] >= before + 2 * 22; }, patience);
    };
    EXPECT_TRUE(polling_goes_on()) << "with the broker up";
    broker.stop();
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) {
        // The whole text is compared here, unlike the prefix tests, because this message carries
        // no reason after it.
        return slot_text(c) == "MQTT: connection to the broker lost";
    }, "lost in the slot", patience));
    EXPECT_TRUE(polling_goes_on()) << "with the broker away";
    ASSERT_TRUE(broker.start(error)) << error;
    // The subscriber is made only after the restart, so whatever it receives was delivered over
    // the console's new connection.
    mqtt_subscriber sub(broker, std::string(topic) + "/#");
    ASSERT_TRUE(sub.wait_subscribed(broker, patience));
    ASSERT_TRUE(wait_payloads(sub, topic, 1)) << broker.log();
    EXPECT_TRUE(polling_goes_on()) << "with the broker back";
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
}

TEST_F(Publish, ASingleReadIsPublishedBeforeDorvanReadEnds) {
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, std::string(topic) + "/#");
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log();
    // A screen and a single item are asked for together. The round therefore holds one item more
    // than the dashboard, its screen name is null because the items come from no one screen, and
    // the added item at the end has no label.
    const run_result r = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                           broker.url(topic), "--screen", dir.file("dash_d.scn"), "X,1,B,15"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(wait_payloads(sub, topic, 1)) << broker.log();
    ASSERT_TRUE(wait_status(sub, "offline")) << broker.log();
    // The exact list is checked: subscribed before the run, the reader sees the status of the
    // whole run, with "online" and "offline" once each and in that order.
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

// --publish-every: at most the latest round of each interval, and the last
// one at the end.
TEST_F(Publish, WithAnIntervalOnlyTheLatestRoundOfEachGoes) {
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, topic);
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log();
    // Ten rounds 0.05 s apart take about 0.45 s, which falls inside one publishing interval. Round
    // 1 goes at once, rounds 2 to 9 are each replaced by the next, and round 10 is sent when the
    // run ends, so the sequence numbers are 1 and 10.
    const run_result r = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                           broker.url(topic), "--publish-every", "1000", "--every", "0.05",
                                           "--count", "10", "H,0100,A,0"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(wait_payloads(sub, topic, 2)) << broker.log();
    const auto got = sub.payloads(topic);
    ASSERT_EQ(got.size(), 2u) << "the first, then the latest at the end";
    EXPECT_EQ(json::parse(got[0])["seq"], 1);
    EXPECT_EQ(json::parse(got[1])["seq"], 10);
}

// A CA and a server certificate for 127.0.0.1, made here.
bool make_certificates(const mosquitto_broker& broker, const std::string& name, std::string& error) {
    // The files stay in the broker's directory under the given name, such as good-ca.pem and
    // good-server.key. The signing request and san.ext remain as well, and the test of the expired
    // certificate signs them a second time.
    const std::string d = broker.dir();
    // The steps build on each other and && stops at the first that fails: a self-signed CA, a
    // server key with its request, the extension file, then the signature. The subjectAltName
    // carries the IP address that clients check. -nodes leaves the keys without a passphrase, so
    // the broker can load them unattended.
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
    // The broker never uses this second set. Only its CA file serves, as one that did not sign the
    // broker's certificate.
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
    // Every round was delivered to the broker (status 0): all ten reach the
    // subscriber before the count below is taken.
    EXPECT_TRUE(wait_payloads(sub, topic, 10)) << broker.log();

    // Signed by another CA: never connected, and the reason told.
    const std::size_t before = sub.payloads(topic).size();
    // The count before this run is already settled, so an equal count afterwards means that none
    // of the five rounds got through. Status 5 goes with the line that reports undelivered rounds.
    const run_result other = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                               broker.url(topic), "--publish-ca", broker.file("other-ca.pem"),
                                               "--every", "0.2", "--count", "5", "H,0100,A,0"});
    EXPECT_EQ(other.status, 5) << other.err;
    EXPECT_NE(other.err.find("MQTT: cannot reach the broker: certificate of an unknown CA"),
              std::string::npos)
        << other.err;
    EXPECT_NE(other.err.find("dorvan: 5 rounds not delivered to the broker"), std::string::npos) << other.err;
    EXPECT_EQ(other.err.find("MQTT: connected"), std::string::npos) << other.err;
    EXPECT_EQ(sub.payloads(topic).size(), before);

    // The right CA, but a name the certificate does not hold.
    const std::string by_name = "mqtts://localhost:" + std::to_string(broker.port()) + "/" + topic;
    // localhost leads to the same broker and the CA is the right one, but the certificate names
    // only IP 127.0.0.1. The failure can therefore come from the name check alone.
    const run_result name = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                              by_name, "--publish-ca", broker.file("good-ca.pem"), "--every", "0.2",
                                              "--count", "5", "H,0100,A,0"});
    EXPECT_EQ(name.err.find("MQTT: connected"), std::string::npos) << name.err;
    EXPECT_NE(name.err.find("certificate for another name"), std::string::npos) << name.err;
    EXPECT_EQ(name.status, 5) << name.err;
}

// After a loss the reason of the next failed try reaches the slot: here the
// restarted broker's certificate has expired.
TEST_F(Publish, TheExpiredCertificateOfARestartedBrokerIsShownInTheSlot) {
    std::string error;
    ASSERT_TRUE(make_certificates(broker, "good", error)) << error;
    // The same request is signed again by the same CA with zero days to live. The key is
    // unchanged, so good-server.key fits this certificate too, and the expiry is the only
    // difference after the restart.
    const std::string expired = "cd " + sh_quote(broker.dir()) +
                                " && openssl x509 -req -in good-server.csr -CA good-ca.pem -CAkey good-ca.key "
                                "-CAcreateserial -days 0 -extfile san.ext -out expired.pem";
    ASSERT_EQ(run_to_end({"/bin/sh", "-c", expired}, child_options(), patience).status, 0);
    broker.use_tls(broker.file("good-server.pem"), broker.file("good-server.key"));
    ASSERT_TRUE(broker.start(error)) << error;
    // The default pause: a note stands a second in the slot.
    tmux_session s(dorvan_command({"--simulate", "--publish", broker.url(topic), "--publish-ca",
                                   broker.file("good-ca.pem")}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_slot_text(s, "MQTT: connected to the broker"));
    // Made to end the second it was signed: wait until that second is over.
    ASSERT_TRUE(wait_until([&] {
        // openssl x509 -checkend 0 exits with 1 once the certificate has expired and with 0 while
        // it is still valid.
        return run_to_end({"/bin/sh", "-c", "openssl x509 -checkend 0 -noout -in " + sh_quote(broker.file("expired.pem"))},
                          child_options(), patience)
                   .status == 1;
    }, patience));
    broker.stop();
    // The certificate is exchanged between stop() and start(), so the console's first link was
    // made with the valid one and the failure belongs to a reconnection.
    broker.use_tls(broker.file("expired.pem"), broker.file("good-server.key"));
    ASSERT_TRUE(broker.start(error)) << error;
    EXPECT_TRUE(s.wait_for([](const screen_capture& c) {
        return slot_text(c) == "MQTT: cannot reach the broker: certificate expired";
    }, "the expired certificate in the slot", patience)) << broker.log();
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
}

TEST_F(Publish, ALoginWithThePasswordFromTheEnvironmentOrAFile) {
    const std::string passwd = broker.file("passwd");
    // -c creates the password file and -b takes the password from the command line, so no prompt
    // appears. The file must exist before the broker starts with it.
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
    // An inherited password is filtered out first, so that the entry added below is the only one
    // of its name.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("DORVAN_MQTT_PASSWORD=", 0) != 0) env.emplace_back(*e);
    env.push_back("DORVAN_MQTT_PASSWORD=s3cret");
    const run_result right = run_to_end(read, child_options().with_env(env), patience);
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_NE(right.err.find("MQTT: connected to the broker"), std::string::npos) << right.err;
    // Said once: the password goes in clear without TLS.
    const std::string clear = "dorvan: warning: the broker password goes in clear over mqtt://";
    EXPECT_NE(right.err.find(clear), std::string::npos) << right.err;
    // The first and the last occurrence are at the same place, so the warning appears exactly
    // once, though the run has five rounds.
    EXPECT_EQ(right.err.find(clear), right.err.rfind(clear)) << right.err;
    EXPECT_TRUE(wait_payloads(sub, topic, 1)) << broker.log();

    std::ofstream(dir.file("pw")) << "wrong\n";
    std::vector<std::string> with_file = read;
    with_file.insert(with_file.end(), {"--publish-password-file", dir.file("pw")});
    // The environment still holds the right password, so the refused login shows that the password
    // file takes precedence over it.
    const run_result wrong = run_to_end(with_file, child_options().with_env(env), patience);
    EXPECT_NE(wrong.err.find("MQTT: the broker refused the login: not authorised"), std::string::npos) << wrong.err;
    // Neither the password that was tried nor the one in the environment may appear in the output.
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
        {{"--publish", "mqtt://u:pa/pw@127.0.0.1/t"}, "bad broker URL 'mqtt://\u2026@127.0.0.1/t'"},
        {{"--publish", "mqtt:/u:pw@127.0.0.1/t"}, "bad broker URL 'mqtt:\u2026@127.0.0.1/t'"},
        {{"--publish", "mqtt\x1a\x0f/u:pw@127.0.0.1/t"}, "bad broker URL"},
        {{"--publish", "mqtt://127.0.0.1/caf\xE9"}, "the topic is not UTF-8"},
        {{"--publish", "mqtt://t%FFch@127.0.0.1/t"}, "bad user name"},
        {{"--publish", "mqtt://127.0.0.1/$SYS/x"}, "the broker's own"},
        {{"--publish", "mqtts://127.0.0.1/t", "--publish-ca", dir.path()}, "is a directory"},
        {{"--publish", "mqtts://127.0.0.1/t", "--publish-ca", dir.file("dash_d.scn")}, "holds no PEM certificate"},
        {{"--publish", "mqtts://127.0.0.1/t", "--publish-ca", dir.file("none.pem")}, "cannot open CA file"},
    };
    for (const bad_case& c : cases) {
        // Both programs run every row with --simulate, so a serial port cannot be the cause of
        // status 2.
        for (const bool read : {false, true}) {
            std::vector<std::string> args = {dorvan_binary};
            if (read) args.insert(args.end(), {"read", "--simulate", "H,0100"});
            else args.push_back("--simulate");
            args.insert(args.end(), c.args.begin(), c.args.end());
            const run_result r = run_program(dir, args);
            EXPECT_EQ(r.status, 2) << c.args.back() << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("pw@"), std::string::npos);
            // The passwords in the rows all end in "pw", so its absence from stderr shows that
            // none is echoed, even where the URL was malformed.
            EXPECT_EQ(r.err.find("pw"), std::string::npos) << r.err;
        }
    }
}

// An ACL that lets the user log in but not write the topic: MQTT 5 tells
// the refusal, the run says it and how many rounds never arrived.
TEST_F(Publish, APublishTheBrokerRefusesIsToldAndTheRunEndsWithItsOwnStatus) {
    const std::string passwd = broker.file("passwd");
    ASSERT_EQ(run_to_end({find_program("mosquitto_passwd"), "-b", "-c", passwd, "tech", "s3cret"}, child_options(),
                         patience)
                  .status,
              0);
    // tech may write only the status topic. The login and "online" are thus allowed while each
    // sweep on the topic itself is refused, which sets this case apart from a failed login.
    std::ofstream(broker.file("acl")) << "user tech\ntopic write " << status << "\n";
    broker.use_password_file(passwd);
    broker.add_config("acl_file " + broker.file("acl"));
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    // The file ends in a newline and the login still succeeds, so the line end is not taken as
    // part of the password.
    std::ofstream(dir.file("pw")) << "s3cret\n";
    const run_result r = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                           broker.url(topic, "tech"), "--publish-password-file", dir.file("pw"),
                                           "--every", "0.2", "--count", "3", "H,0100,A,0"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("MQTT: connected to the broker"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("MQTT: the broker refused to publish on " + std::string(topic) + ": not authorised"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("dorvan: 3 rounds not delivered to the broker"), std::string::npos) << r.err;
    // The bench's client id, the same at every run on the topic.
    EXPECT_NE(broker.log().find(" as dorvan-"), std::string::npos) << broker.log();
}

// A broker that takes less than one sweep: the sweep is dropped and counted,
// the link kept, nothing sent again and again.
TEST_F(Publish, ASweepLargerThanTheBrokerTakesIsDroppedNotResent) {
    // 1000 bytes are enough for the login and the short status messages but not for a sweep of the
    // whole dashboard.
    broker.add_config("max_packet_size 1000");
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    const run_result r = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                           broker.url(topic), "--screen", dir.file("dash_d.scn"), "--every", "0.1",
                                           "--count", "4"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("MQTT: a sweep was dropped: the sweep is larger than the broker takes"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("dorvan: 4 rounds not delivered to the broker"), std::string::npos) << r.err;
    const std::string log = broker.log();
    // Every login leaves this line in the broker's log, so a count of 1 means the link was never
    // dropped and made anew. A subscriber would add a line of its own, which is why this test has
    // none.
    std::size_t connects = 0;
    for (std::size_t at = log.find("New client connected"); at != std::string::npos;
         at = log.find("New client connected", at + 1))
        ++connects;
    EXPECT_EQ(connects, 1u) << log;
}

// A fault that lasts stays in the window title while it lasts.
TEST_F(Publish, AnUnreachableBrokerStaysInTheTitleUntilItComes) {
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "20", "--publish", broker.url(topic)}),
                   in_dir(dir.path()).with_env("TERM=xterm-256color"));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    EXPECT_TRUE(wait_until([&] {
        // tmux gives the title the program set as pane_title. The reason after the prefix varies,
        // so only the prefix is sought; once the broker is up, the title must be exactly the plain
        // one again.
        return s.query("#{pane_title}").find(" - MQTT: cannot reach the broker: ") != std::string::npos;
    }, patience)) << s.query("#{pane_title}");
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    EXPECT_TRUE(wait_until([&] { return s.query("#{pane_title}") == "DORVAN - simulated PCU"; }, patience))
        << s.query("#{pane_title}");
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
}

// `dorvan read --publish URL --every 0.5 --count N`, its peak RSS (VmHWM)
// sampled while it runs.
struct watched_run {
    // Empty when the program did not start, or was still running when patience ran out.
    std::optional<int> status;
    long peak_kb = 0;
    std::chrono::steady_clock::duration took{};
    std::string err;    // its stderr
    std::string error;  // why it could not start
};

// Starts the program and looks at it every 20 ms until it ends or patience is over. When it cannot
// start, only error is filled and the other fields keep their defaults, so callers check error
// first.
watched_run read_watched(work_dir& dir, const std::string& url, const char* count) {
    watched_run r;
    child_process read;
    // The output goes to files and not to pipes, so the loop below need not drain anything while
    // it watches the process.
    if (!read.start({dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish", url, "--every", "0.5",
                     "--count", count, "H,0100,A,0"},
                    child_options().output_to(dir.file("read.out"), dir.file("read.err")), r.error))
        return r;
    const auto before = std::chrono::steady_clock::now();
    while (!(r.status = read.wait_exit(20ms)) && std::chrono::steady_clock::now() - before < patience) {
        // VmHWM is the kernel's own high-water mark, so a peak between two samples is still seen
        // by the next one. Once the process has gone, the file or the line is missing and the last
        // value stands.
        std::ifstream in("/proc/" + std::to_string(read.pid()) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0) r.peak_kb = std::max(r.peak_kb, std::atol(line.c_str() + 6));
    }
    r.took = std::chrono::steady_clock::now() - before;
    r.err = read_text(dir.file("read.err"));
    return r;
}

// A broker that sends QoS 2 PUBLISHes to a client that subscribed to
// nothing: the link is dropped at the first, the process stays small and
// the run ends in time.
TEST_F(Publish, ABrokerThatSendsMessagesIsAProtocolFault) {
    hostile_broker flood(broker_kind::publish_flood, 20s);
    ASSERT_TRUE(flood.listening());
    const watched_run r = read_watched(dir, flood.url(topic), "8");
    ASSERT_TRUE(r.error.empty()) << r.error;
    const auto& [status, peak_kb, took, err, error] = r;
    ASSERT_TRUE(status.has_value()) << err;
    EXPECT_EQ(*status, 5) << err;
    EXPECT_NE(err.find("MQTT: protocol fault, link dropped: the broker sent a message to a client that "
                       "subscribed to nothing"),
              std::string::npos)
        << err;
    // Eight rounds of 0.5 s make 4 s, so with the 2 s of grace and one spare second the run has to
    // end within 7 s.
    EXPECT_LT(took, 4s + 2s + 1s) << "the rounds, the exit grace and a second";
    // Each link takes one message at most: a few KiB per connection.
    EXPECT_LT(flood.bytes_sent(), uint64_t{64} << 20);
    // The mark is in KiB, so the limit is 100 MiB.
    EXPECT_LT(peak_kb, 100 * 1024) << "KiB";
}

// A packet announcing the MQTT maximum (256 MB) from the broker, a PUBLISH
// or one the client may receive: the link is dropped at its header, before
// its bytes are taken into memory, and the process stays small.
struct huge_packet_case {
    const char* name;
    broker_kind kind;
    // The reason expected after "link dropped: " in the program's stderr.
    const char* fault;
};

void PrintTo(const huge_packet_case& c, std::ostream* os) { *os << c.name; }

// Takes the broker and the directory from Publish and adds GetParam(), which picks the kind of
// hostile broker.
class PublishHugePacket : public Publish, public ::testing::WithParamInterface<huge_packet_case> {};

TEST_P(PublishHugePacket, IsAProtocolFaultAndNeverTakenIntoMemory) {
    hostile_broker huge(GetParam().kind, 20s);
    ASSERT_TRUE(huge.listening());
    const watched_run r = read_watched(dir, huge.url(topic), "4");
    ASSERT_TRUE(r.error.empty()) << r.error;
    const auto& [status, peak_kb, took, err, error] = r;
    ASSERT_TRUE(status.has_value()) << err;
    EXPECT_EQ(*status, 5) << err;
    EXPECT_NE(err.find(std::string("MQTT: protocol fault, link dropped: ") + GetParam().fault), std::string::npos)
        << err;
    EXPECT_NE(err.find("rounds not delivered to the broker"), std::string::npos) << err;
    EXPECT_LT(took, 2s + 2s + 1s) << "the rounds, the exit grace and a second";
    // 100 MiB is well under the 256 MB the packet announces, so a client that set aside the
    // announced size and filled it would go over the limit.
    EXPECT_LT(peak_kb, 100 * 1024) << "KiB";
}

// 268435455 is 2^28 - 1, the largest length MQTT can encode: four bytes of seven bits each. The
// first row has the same reason as the flood test because a PUBLISH is refused for what it is, not
// for its size.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PublishHugePacket,
    ::testing::Values(
        huge_packet_case{"Publish", broker_kind::huge_publish,
                         "the broker sent a message to a client that subscribed to nothing"},
        huge_packet_case{"Connack", broker_kind::huge_connack, "a packet of 268435455 bytes announced"},
        huge_packet_case{"ConnackWithAnUndefinedProperty", broker_kind::unknown_property,
                         "a packet with a property MQTT 5 does not define"}),
    [](const auto& info) { return std::string(info.param.name); });

// A broker that closes each link right after accepting the login is not
// reconnected twice a second: the waits grow (0.5, 1, 2, 4 s) until a link
// stays up.
TEST_F(Publish, ABrokerThatClosesAfterTheLoginIsTriedLessAndLessOften) {
    hostile_broker closing(broker_kind::accept_and_close, 20s);
    ASSERT_TRUE(closing.listening());
    // Ten rounds at 0.5 s keep the program alive long enough for the waits to show. With waits of
    // 0.5, 1, 2 and 4 s the tries fall near 0, 0.5, 1.5, 3.5 and 7.5 s.
    const run_result r = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                           closing.url(topic), "--every", "0.5", "--count", "10", "H,0100,A,0"});
    EXPECT_EQ(r.status, 5) << r.err;
    // Over the run and its exit grace (about 7 s): 5 tries at most, where a
    // back-off started again at every login made about 14.
    EXPECT_LE(closing.connections(), 5) << r.err;
    // The lower bound matters too: a client that gave up after the first closed link would also
    // stay under the upper one.
    EXPECT_GE(closing.connections(), 2) << r.err;
}

// A broker that takes the connection and never answers the login gets a
// word, however short the run.
TEST_F(Publish, ABrokerThatNeverAnswersIsTold) {
    hostile_broker silent(broker_kind::silent, 20s);
    ASSERT_TRUE(silent.listening());
    // A single round is over almost at once, so the message can appear only if the program waits
    // for the broker's answer before it ends.
    const run_result r = run_program(dir, {dorvan_binary, "read", "--simulate", "--count-ns", "0", "--publish",
                                           silent.url(topic), "H,0100,A,0"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("dorvan: MQTT: cannot reach the broker: no answer from the broker within 2 s"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("dorvan: 1 rounds not delivered to the broker"), std::string::npos) << r.err;
    // "Unknown error" is what strerror gives for a number it does not know. A missing answer has
    // no system error behind it, so the message must use its own words.
    EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
}

// SIGTERM and SIGHUP: the queue and "offline" go out within the grace of
// 'x', and the client leaves with a DISCONNECT, so no last will is sent.
class PublishEnding : public Publish, public ::testing::WithParamInterface<int> {};

TEST_P(PublishEnding, TheSignalLetsTheClientLeaveCleanly) {
    std::string error;
    ASSERT_TRUE(broker.start(error)) << error;
    mqtt_subscriber sub(broker, std::string(topic) + "/#");
    ASSERT_TRUE(sub.wait_subscribed(broker, patience)) << broker.log();
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0", "--publish", broker.url(topic)}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    // The signal is sent only after "online" and one sweep have arrived, so there is an
    // established session to leave.
    ASSERT_TRUE(wait_status(sub, "online")) << broker.log();
    ASSERT_TRUE(wait_payloads(sub, topic, 1)) << broker.log();
    s.signal(GetParam());
    // The status follows the shell's convention of 128 plus the signal number: 143 for SIGTERM
    // (15) and 129 for SIGHUP (1).
    EXPECT_EQ(s.wait_exit(patience), 128 + GetParam());
    EXPECT_TRUE(wait_status(sub, "offline")) << broker.log();
    // "offline" alone does not tell a clean leave from a last will, as the subscriber sees the
    // same text for both. The broker's log does: a DISCONNECT makes it discard the will, while a
    // link that just breaks is logged as a closed connection, which is ruled out below.
    EXPECT_TRUE(wait_until([&] { return broker.log().find("Received DISCONNECT from dorvan-") != std::string::npos; },
                           patience))
        << broker.log();
    EXPECT_EQ(broker.log().find("closed its connection"), std::string::npos) << broker.log();
}

// The generator names the cases after the signals, where the default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Signals, PublishEnding, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP"); });

}  // namespace
}  // namespace dorvan::e2e

#endif
