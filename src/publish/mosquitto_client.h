#pragma once
// mqtt_client over libmosquitto, in its threaded mode without its own
// thread: the publisher's thread runs the loop (run), others may publish.
// The login is the settings' user and password; the last will is a retained
// "offline" on `will_topic`; mqtts checks the broker's certificate against
// the given CA or the system's CAs, and its name against the host.
#include <memory>
#include <mutex>
#include <string>

#include "publish/mqtt_client.h"
#include "publish/publish_options.h"

struct mosquitto;

namespace dorvan {

class mosquitto_client final : public mqtt_client {
public:
    static constexpr int keepalive_s = 10;

    // Null with the reason in error when the library refuses the settings.
    static std::unique_ptr<mosquitto_client> create(const publish_settings& settings, const std::string& will_topic,
                                                    const std::string& will_payload, std::string& error);
    ~mosquitto_client() override;
    mosquitto_client(const mosquitto_client&) = delete;
    mosquitto_client& operator=(const mosquitto_client&) = delete;

    void set_handler(handler* h) override { handler_ = h; }
    bool connect(std::string& error) override;
    bool run(int timeout_ms, std::string& error) override;
    bool publish(const std::string& topic, const std::string& payload, bool retain, int& mid) override;
    void disconnect() override;

private:
    mosquitto_client(mosquitto* m, publish_target target) : m_(m), target_(std::move(target)) {}
    static void connect_callback(mosquitto* m, void* self, int rc);
    static void publish_callback(mosquitto* m, void* self, int mid);
    static void log_callback(mosquitto* m, void* self, int level, const char* text);
    std::string take_tls_reason();

    mosquitto* m_;
    publish_target target_;
    handler* handler_ = nullptr;
    bool started_ = false;
    std::mutex log_mu_;
    std::string tls_reason_;  // OpenSSL's last complaint, for "A TLS error occurred"
};

}  // namespace dorvan
