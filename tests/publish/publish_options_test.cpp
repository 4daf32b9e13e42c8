#include "publish/publish_options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dorvan {
namespace {

struct url_case {
    const char* url;
    bool tls;
    const char* user;
    const char* host;
    uint16_t port;
    const char* topic;
};

TEST(PublishUrl, TheFormsThatNameABroker) {
    const url_case cases[] = {
        {"mqtt://broker/bench", false, "", "broker", 1883, "bench"},
        {"mqtts://broker/bench", true, "", "broker", 8883, "bench"},
        {"MQTT://broker:1884/rig/bench/3", false, "", "broker", 1884, "rig/bench/3"},
        {"mqtt://tech@10.0.0.5:1/a", false, "tech", "10.0.0.5", 1, "a"},
        {"mqtts://tech@[::1]:65535/a", true, "tech", "::1", 65535, "a"},
        {"mqtt://[fe80::1]/a", false, "", "fe80::1", 1883, "a"},
        {"mqtt://bench%40rig@host/line%201", false, "bench@rig", "host", 1883, "line 1"},
    };
    for (const url_case& c : cases) {
        publish_target t;
        std::string error;
        ASSERT_TRUE(parse_publish_url(c.url, t, error)) << c.url << ": " << error;
        EXPECT_EQ(t.tls, c.tls) << c.url;
        EXPECT_EQ(t.user, c.user) << c.url;
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
        EXPECT_EQ(t.topic, c.topic) << c.url;
    }
}

TEST(PublishUrl, WhatIsRefusedAndWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"tcp://broker/t", "(mqtt://[USER@]HOST[:PORT]/TOPIC"},
        {"mqtt://broker", "no topic"},
        {"mqtt://broker/", "no topic"},
        {"mqtt:///t", "no host"},
        {"mqtt://broker:0/t", "the port is 1 to 65535"},
        {"mqtt://broker:65536/t", "the port is 1 to 65535"},
        {"mqtt://broker:12x/t", "the port is 1 to 65535"},
        {"mqtt://broker:/t", "no port after ':'"},
        {"mqtt://[::1/t", "brackets"},
        {"mqtt://[::1]x/t", "text after the address"},
        {"mqtt://broker/a/+/b", "no '+' or '#'"},
        {"mqtt://broker/a/#", "no '+' or '#'"},
        {"mqtt://broker/a%00b", "bad topic"},
        {"mqtt://broker/a%2", "bad topic"},
        {"mqtt://@broker/t", "bad user name"},
        {"mqtt://te%0Ach@broker/t", "bad user name"},
        {"mqtt://te%`ch@broker/t", "bad user name"},
        {"mqtt://bro ker/t", "bad host"},
    };
    for (const auto& [url, says] : cases) {
        SCOPED_TRACE(url);
        publish_target t;
        std::string error;
        EXPECT_FALSE(parse_publish_url(url, t, error)) << url;
        EXPECT_NE(error.find(says), std::string::npos) << url << ": " << error;
    }
}

TEST(PublishUrl, AUserWithAControlByteIsRefused) {
    publish_target t;
    std::string error;
    EXPECT_FALSE(parse_publish_url(std::string("mqtt://te\0ch@broker/t", 21), t, error));
    EXPECT_NE(error.find("bad user name"), std::string::npos) << error;
}

TEST(PublishUrl, APasswordInTheUrlIsRefusedWithoutBeingRepeated) {
    for (const char* url : {"mqtt://tech:hunter2@broker/t", "mqtt://tech:hunter2@broker", "mqtts://a:hunter2@[::1]:x"}) {
        publish_target t;
        std::string error;
        EXPECT_FALSE(parse_publish_url(url, t, error)) << url;
        EXPECT_NE(error.find("must not hold a password"), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}

// A control byte never folds into a scheme's ':' or '/': the scheme has one
// reader, and only its letters are taken in either case.
TEST(PublishUrl, OnlyMqttOrMqttsBeforeTheSlashesAndNoPasswordThroughAFoldedScheme) {
    const std::string cases[] = {
        std::string("mqtt\x1a\x0f/user:pw@h/t"),
        std::string("mqtt\x1a//h/t"),
        std::string("mqtts:\x0f/tm\xb1[:ih@g/b"),
        "mqtt:/u:secret@h/t",
        "mqtt:h/t",
        "mqtt//h/t",
        "mqt://h/t",
        "mqttss://h/t",
        "mQtT\xc3\xa9://h/t",
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        publish_target t;
        std::string error;
        EXPECT_FALSE(parse_publish_url(url, t, error)) << "user '" << t.user << "'";
        EXPECT_NE(error.find("(mqtt://[USER@]HOST[:PORT]/TOPIC"), std::string::npos) << error;
        EXPECT_EQ(error.find("pw"), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        EXPECT_EQ(error.find('\x1a'), std::string::npos) << "control bytes are quoted as \\xNN";
    }
    publish_target t;
    std::string error;
    ASSERT_TRUE(parse_publish_url("MqTtS://h/t", t, error)) << error;
    EXPECT_TRUE(t.tls);
}

// What may be a password in a mistyped URL is never echoed.
TEST(PublishUrl, AMistypedUrlIsQuotedWithoutWhatLiesBeforeTheAt) {
    const std::pair<const char*, const char*> cases[] = {
        {"mqtt:/u:secret@h/t", "'mqtt:\u2026@h/t'"},
        {"mqtt://u:pa/ss@h/t", "'mqtt://\u2026@h/t'"},
        {"mqtt://u@h:99999/t", "'mqtt://\u2026@h:99999/t'"},
        {"tcp//u:secret@h/t", "'tcp//\u2026@h/t'"},
        {"u:secret@h/t", "'u:\u2026@h/t'"},
        {"secret@h/t", "'\u2026@h/t'"},
        {"mqtt://h:x/t", "'mqtt://h:x/t'"},
    };
    for (const auto& [url, quoted] : cases) {
        publish_target t;
        std::string error;
        EXPECT_FALSE(parse_publish_url(url, t, error)) << url;
        EXPECT_NE(error.find(quoted), std::string::npos) << url << ": " << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        EXPECT_EQ(error.find("pa/ss"), std::string::npos) << error;
    }
}

TEST(PublishUrl, ATopicOrUserABrokerCannotTakeIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"mqtt://broker/caf%E9", "not UTF-8"},
        {"mqtt://broker/caf\xE9", "not UTF-8"},
        {"mqtt://te%FFch@broker/t", "bad user name"},
        {"mqtt://broker/$SYS/x", "the broker's own"},
        {"mqtt://broker/%24SYS", "the broker's own"},
    };
    for (const auto& [url, says] : cases) {
        publish_target t;
        std::string error;
        EXPECT_FALSE(parse_publish_url(url, t, error)) << url;
        EXPECT_NE(error.find(says), std::string::npos) << url << ": " << error;
    }
    publish_target t;
    std::string error;
    EXPECT_TRUE(parse_publish_url("mqtt://t\xC3\xA9" "ch@broker/caf%C3%A9/a$b", t, error)) << error;
    EXPECT_EQ(t.topic, "caf\xC3\xA9/a$b");
}

// A self-signed certificate, as a CA file holds one.
const std::string test_ca = "-----BEGIN CERTIFICATE-----\nMIIBbzCCARWgAwIBAgIUeCcd4lClhCm0Tbc4+RZjU7BMm5MwCgYIKoZIzj0EAwIw\nDDEKMAgGA1UEAwwBdDAgFw0yNjEyMzEyMjI2MTFaGA8yMTI2MTIwNzIyMjYxMVow\nDDEKMAgGA1UEAwwBdDBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABGDeNdBlexX/\ndIxcwcJJJEFMJB7Irza8kfINETET9dBVkdHXnDzyiiQTbdbhyLn8FVBUg6brvqwD\nbZB5pE6rEtyjUzBRMB0GA1UdDgQWBBTMEqLWUhsQe9YfJbtx5IBIOuC9KzAfBgNV\nHSMEGDAWgBTMEqLWUhsQe9YfJbtx5IBIOuC9KzAPBgNVHRMBAf8EBTADAQH/MAoG\nCCqGSM49BAMCA0gAMEUCICs9jrCL5B7/BP2MMgtoOOxiDtpdEbzOCbsfT0kXJ9XI\nAiEAt6vF2WKje6t5zU6lbL+xrTWILdK57HLj+FKd6w8wLBg=\n-----END CERTIFICATE-----\n";

class PreparePublish : public ::testing::Test {
protected:
    PreparePublish() {
        char tmpl[] = "/tmp/dorvan-publish-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    ~PreparePublish() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name, const std::string& text) {
        const std::string p = dir_ + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
    std::string dir_;
};

TEST_F(PreparePublish, ThePasswordComesFromTheFileBeforeTheEnvironment) {
    publish_options o;
    o.url = "mqtt://tech@broker/t";
    publish_settings s;
    std::string error;
    ASSERT_TRUE(prepare_publish(o, "from-env", s, error)) << error;
    EXPECT_EQ(s.password, "from-env");

    o.password_file = file("pw", "from-file\r\nsecond line\n");
    ASSERT_TRUE(prepare_publish(o, "from-env", s, error)) << error;
    EXPECT_EQ(s.password, "from-file");

    o.password_file = file("pw2", "no line end");
    ASSERT_TRUE(prepare_publish(o, nullptr, s, error)) << error;
    EXPECT_EQ(s.password, "no line end");

    // Without a user there is no login, whatever the environment holds.
    o = publish_options{};
    o.url = "mqtt://broker/t";
    ASSERT_TRUE(prepare_publish(o, "from-env", s, error)) << error;
    EXPECT_EQ(s.password, "");
}

TEST_F(PreparePublish, BadFilesAndCombinationsAreRefused) {
    struct bad {
        publish_options o;
        const char* says;
    };
    const std::string ca = file("ca.pem", test_ca);
    ::mkfifo((dir_ + "/fifo.pem").c_str(), 0600);
    std::filesystem::create_directory(dir_ + "/dir.pem");
    const bad cases[] = {
        {{"mqtts://broker/t", dir_ + "/missing.pem", ""}, "cannot open CA file"},
        {{"mqtts://broker/t", dir_ + "/fifo.pem", ""}, "is not a regular file"},
        {{"mqtts://broker/t", dir_ + "/dir.pem", ""}, "is a directory"},
        {{"mqtts://broker/t", file("empty.pem", ""), ""}, "is empty"},
        {{"mqtts://broker/t", file("text.pem", "not a certificate\n"), ""}, "holds no PEM certificate"},
        {{"mqtts://broker/t", file("key.pem", "-----BEGIN PRIVATE KEY-----\nMIGH\n-----END PRIVATE KEY-----\n"), ""},
         "holds a private key"},
        {{"mqtt://broker/t", ca, ""}, "--publish-ca needs an mqtts://"},
        {{"mqtt://tech@broker/t", "", dir_ + "/missing"}, "cannot read password file"},
        {{"mqtt://tech@broker/t", "", file("empty", "\nsecret\n")}, "holds no password"},
        {{"mqtt://broker/t", "", file("pw", "secret\n")}, "a password needs a user"},
        {{"", ca, ""}, "need --publish"},
    };
    for (const bad& c : cases) {
        publish_settings s;
        std::string error;
        EXPECT_FALSE(prepare_publish(c.o, nullptr, s, error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
    publish_settings s;
    std::string error;
    EXPECT_TRUE(prepare_publish({"mqtts://broker/t", ca, ""}, nullptr, s, error)) << error;
    EXPECT_EQ(s.ca_file, ca);
}

TEST(PublishOptions, EachOptionTakesItsValue) {
    arg_scanner sc({"--publish=mqtt://b/t", "--publish-ca", "ca.pem", "--publish-password-file", "pw",
                    "--publish", "mqtt://b"});
    publish_options o;
    std::string error;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sc.next());
        ASSERT_TRUE(is_publish_option(sc.name()));
        ASSERT_TRUE(take_publish_option(sc, o, error)) << error;
    }
    EXPECT_EQ(o.url, "mqtt://b/t");
    EXPECT_EQ(o.ca_file, "ca.pem");
    EXPECT_EQ(o.password_file, "pw");
    ASSERT_TRUE(sc.next());
    EXPECT_FALSE(take_publish_option(sc, o, error));
    EXPECT_NE(error.find("no topic"), std::string::npos);
    EXPECT_FALSE(is_publish_option("--publisher"));
}

TEST(PublishOptions, AnIntervalIsSecondsAboveZeroUpToADay) {
    const std::pair<const char*, bool> cases[] = {
        {"2.5", true}, {"86400", true}, {"0.001", true}, {"0", false},  {"-1", false},
        {"1x", false}, {"nan", false},  {"inf", false},  {"86401", false},
    };
    for (const auto& [value, ok] : cases) {
        arg_scanner sc({"--publish-every", value});
        ASSERT_TRUE(sc.next());
        ASSERT_TRUE(is_publish_option(sc.name()));
        publish_options o;
        std::string error;
        EXPECT_EQ(take_publish_option(sc, o, error), ok) << value << ": " << error;
        if (ok) {
            EXPECT_DOUBLE_EQ(o.every_s, std::strtod(value, nullptr)) << value;
        }
    }
}

}  // namespace
}  // namespace dorvan
