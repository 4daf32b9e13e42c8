#pragma once
// mqtt_client over libmosquitto. The publisher's thread runs the loop: run()
// polls the client's socket and a wake-up descriptor of its own, then lets
// the library move what is ready. Each connect() makes a fresh library
// client, so a lost link's unacknowledged messages are never sent again
// behind the publisher's back: the publisher decides what is sent again.
//
// The login is the settings' user and password, the client id
// publish_client_id(); the last will is a retained "offline" on
// `will_topic`. MQTT 5 is spoken first (its PUBACK tells a refused
// publish); a broker that does not speak it is asked again in 3.1.1. mqtts
// checks the broker's certificate against the CA read at start-up (or the
// system's CAs) and its name against the host, in a TLS context of our own,
// so that a failed check names its cause (expired, not yet valid, unknown
// CA, name mismatch).
//
// We subscribe to nothing, so all the broker may send is small (CONNACK,
// PUBACK, PINGRESP, DISCONNECT, AUTH). On a plain link each packet's fixed
// header is looked at before the library reads it: a PUBLISH, or a packet
// announcing more than max_incoming_packet, drops the link as a protocol
// fault without its bytes ever being taken into memory; so does a packet
// whose properties hold an identifier MQTT 5 does not define (libmosquitto
// 2.0 aborts the program on one). Over TLS the bytes
// cannot be looked at; there the broker is one whose certificate was
// checked.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "publish/mqtt_client.h"
#include "publish/publish_options.h"

struct mosquitto;
struct ssl_ctx_st;

namespace dorvan {

// The largest remaining length taken in a packet from the broker.
inline constexpr std::size_t max_incoming_packet = 64 * 1024;

// What the bytes waiting on a link allow, when the library will read up to
// `packets` packets: take them (all are whole and allowed), wait until
// `wait_for` bytes are waiting, or drop the link for `reason`. With `v5`
// (the link speaks MQTT 5) a whole packet whose properties hold an
// identifier MQTT 5 does not define is not allowed either: the library
// would abort the program on it.
struct incoming_check {
    enum verdict { take, wait, drop } what = take;
    std::size_t wait_for = 0;
    std::string reason;
};
incoming_check check_incoming(const unsigned char* data, std::size_t size, std::size_t packets, bool v5 = false);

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
    bool publish(const std::string& topic, const std::string& payload, bool retain, int& mid,
                 std::string& error) override;
    void disconnect() override;
    void wake() override;
    void thread_done() override;

private:
    mosquitto_client(publish_settings settings, std::string will_topic, std::string will_payload, int wake_fd)
        : settings_(std::move(settings)), will_topic_(std::move(will_topic)),
          will_payload_(std::move(will_payload)), wake_fd_(wake_fd) {}
    bool make_handle(std::string& error);
    bool make_tls(std::string& error);
    friend struct mosquitto_callbacks;
    std::string take_tls_reason();
    // What a failed call's return code `rc` says, told as its cause.
    std::string failure_text(int rc);
    bool read_checked(int sock, bool hung_up, int& rc, std::string& fault);
    bool set_low_water(int sock, std::size_t bytes);

    const publish_settings settings_;
    const std::string will_topic_, will_payload_;
    const int wake_fd_;
    mosquitto* m_ = nullptr;
    ssl_ctx_st* tls_ = nullptr;  // shared by every library client made
    bool v5_ = true;            // falls back to 3.1.1 for a broker without MQTT 5
    bool unexpected_ = false;   // a message came in: dropped at the end of run()
    bool fell_back_ = false;    // the broker refused MQTT 5: asked again in 3.1.1 at once
    handler* handler_ = nullptr;
    std::size_t outstanding_ = 0;  // QoS 1 messages not yet acknowledged, as the library counts them
    int low_water_ = 1;            // the socket's SO_RCVLOWAT
    std::vector<unsigned char> peeked_;
    std::mutex log_mu_;
    bool tls_cause_known_ = false;  // the check's cause is kept over OpenSSL's words
    std::string tls_reason_;  // the check's cause or OpenSSL's complaint, for "A TLS error occurred"
};

}  // namespace dorvan
