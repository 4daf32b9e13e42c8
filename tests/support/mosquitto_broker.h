#pragma once
// A real mosquitto broker for tests, on 127.0.0.1 on a port picked free when
// the broker is made and kept across stop() and start(), so a client sees
// the same broker come back. Its configuration, its files (CA, password
// file) and its log live in a private directory removed at the end; the
// broker runs in the foreground as a child, no persistence.
//
//   mosquitto_broker broker;               // anonymous, plain TCP
//   broker.use_tls(cert, key);             // or: a TLS listener
//   broker.use_password_file(path);        // or: logins only
//   ASSERT_TRUE(broker.start(error)) << error;
//   ... broker.url("bench") ...            // mqtt://127.0.0.1:PORT/bench
//   broker.stop();                         // clients see their link drop
//
// mosquitto_sub runs beside it as the independent reader (subscriber).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/loopback.h"

namespace dorvan::testing {

class mosquitto_broker {
public:
    static std::string program() { return find_program("mosquitto"); }

    mosquitto_broker() {
        char tmpl[] = "/tmp/dorvan-mosquitto-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
        port_ = free_loopback_port();
    }
    ~mosquitto_broker() {
        stop();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    mosquitto_broker(const mosquitto_broker&) = delete;
    mosquitto_broker& operator=(const mosquitto_broker&) = delete;

    const std::string& dir() const { return dir_; }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    uint16_t port() const { return port_; }
    std::string url(const std::string& topic, const std::string& user = "") const {
        return std::string(tls_ ? "mqtts://" : "mqtt://") + (user.empty() ? "" : user + "@") + "127.0.0.1:" +
               std::to_string(port_) + "/" + topic;
    }
    std::string log() const { return read_whole(file("mosquitto.log")); }

    void use_tls(std::string cert, std::string key) {
        tls_ = true;
        cert_ = std::move(cert);
        key_ = std::move(key);
    }
    void use_password_file(std::string path) { password_file_ = std::move(path); }
    // Lines of configuration of the test's own ("max_packet_size 1000",
    // "acl_file PATH").
    void add_config(std::string lines) { extra_ += std::move(lines) + "\n"; }

    // Starts the broker and returns once it listens; false with the reason
    // and its log in `error`.
    bool start(std::string& error) {
        if (child_.running()) return true;
        const std::string bin = program();
        if (bin.empty() || dir_.empty()) {
            error = bin.empty() ? "mosquitto is not installed" : "no private directory";
            return false;
        }
        std::ofstream(file("mosquitto.conf")) << config();
        if (!child_.start({bin, "-c", file("mosquitto.conf")},
                          child_options().output_to(file("mosquitto.log"), file("mosquitto.log")), error))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!loopback_listening(port_)) {
            if (child_.wait_exit(std::chrono::milliseconds(10))) {
                error = "mosquitto ended at start:\n" + log();
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                child_.stop();
                error = "mosquitto did not listen in time:\n" + log();
                return false;
            }
        }
        return true;
    }

    void stop() { child_.stop(); }

private:
    std::string config() const {
        std::string c = "listener " + std::to_string(port_) + " 127.0.0.1\n";
        c += "persistence false\nlog_type all\n";
        // As root the broker would drop to the user mosquitto, who cannot
        // read the private directory.
        if (::geteuid() == 0) c += "user root\n";
        if (tls_) c += "certfile " + cert_ + "\nkeyfile " + key_ + "\n";
        if (password_file_.empty()) {
            c += "allow_anonymous true\n";
        } else {
            c += "allow_anonymous false\npassword_file " + password_file_ + "\n";
        }
        return c + extra_;
    }

    std::string dir_;
    uint16_t port_ = 0;
    bool tls_ = false;
    std::string cert_, key_, password_file_, extra_;
    child_process child_;
};

// mosquitto_sub on a topic filter of the broker, each message as a line
// "TOPIC PAYLOAD" in a file; ended with the test, or after `seconds`.
class mqtt_subscriber {
public:
    mqtt_subscriber(const mosquitto_broker& broker, const std::string& filter, std::vector<std::string> extra = {},
                    int seconds = 120)
        : out_(broker.file("sub-" + std::to_string(++count()) + ".out")) {
        std::vector<std::string> args = {find_program("mosquitto_sub"), "-h", "127.0.0.1", "-p",
                                         std::to_string(broker.port()), "-t", filter, "-v", "-q", "1",
                                         "-W", std::to_string(seconds)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        started_ = child_.start(args, child_options().output_to(out_, out_ + ".err"), error);
        error_ = error;
    }
    bool started() const { return started_; }
    const std::string& error() const { return error_; }

    // The lines so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(read_whole(out_));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // The payloads on `topic` so far.
    std::vector<std::string> payloads(const std::string& topic) const {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.compare(0, topic.size() + 1, topic + " ") == 0) out.push_back(l.substr(topic.size() + 1));
        return out;
    }
    std::string errors() const { return read_whole(out_ + ".err"); }
    // Waits until the broker has taken the subscription.
    bool wait_subscribed(const mosquitto_broker& broker, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (broker.log().find("Received SUBSCRIBE") == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    static int& count() {
        static int n = 0;
        return n;
    }
    std::string out_;
    bool started_ = false;
    std::string error_;
    child_process child_;
};

}  // namespace dorvan::testing
