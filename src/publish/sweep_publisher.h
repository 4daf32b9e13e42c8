#pragma once
// Publishing completed sweeps to a broker beside the polling, never in its
// way.
//
// Contract:
//  - offer() hands one sweep over as values and returns at once: nothing
//    is built, sent or waited on in the caller's thread. The sweep is
//    queued (at most queue_limit; when full the oldest is dropped and
//    counted); with `every` set, at most one sweep per interval is taken
//    (the latest), the rest are passed over. The publisher's own thread
//    builds each message (sweep_message.h) and sends it while the broker is
//    connected, at most max_in_flight unacknowledged at a time, QoS 1.
//  - A sweep the broker refuses (MQTT 5 tells; 3.1.1 cannot), one larger
//    than the broker takes, and one in flight when the link ended a second
//    time is dropped and counted, never sent again and again; one in flight
//    when the link ended once is sent again first on the next link.
//  - The thread connects, runs the link and reconnects after a failure or a
//    loss, waiting 0.5 s, then twice as long after each failed try, at most
//    10 s; the wait starts again at 0.5 s only after a link that stayed up
//    `stable_link`. A broker that takes the connection and gives no answer
//    to the login within `connack_timeout` is a failed try. A message from
//    the broker (we subscribe to nothing) is a protocol fault: the link is
//    dropped and told.
//  - "TOPIC/status" gets a retained "online" at every accepted connection;
//    the client's last will (set up with the client) is a retained
//    "offline" for when the process dies or the link drops; stop() sends a
//    retained "offline" and leaves cleanly (DISCONNECT).
//  - take_reports() gives the operator's messages, one per change: connected
//    (with the sweeps dropped since the last report), refused with the
//    broker's reason, a publish refused, unreachable with the reason (the
//    first try after a loss included), lost, a protocol fault. fault() is
//    the report of a fault that lasts (a refused login, a refused topic,
//    an unreachable broker, a protocol fault), empty while all is well.
//  - stop() gives the queued sweeps and "offline" until `grace` to be
//    acknowledged (a link still being set up gets that time to come up, so
//    that a single sweep is not lost to a slow start; a link refused or down
//    does not), then ends the link and the thread; a broker that never
//    answered the login by then is reported. The thread takes no signals. After stop(), undelivered() is how many sweeps taken were
//    never acknowledged (dropped ones included).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "publish/mqtt_client.h"
#include "publish/sweep_message.h"

namespace dorvan {

struct publisher_limits {
    std::size_t queue_limit = 256;
    std::size_t max_in_flight = 16;
    std::chrono::milliseconds first_retry{500};
    std::chrono::milliseconds max_retry{10'000};
    std::chrono::milliseconds stable_link{30'000};
    std::chrono::milliseconds connack_timeout{10'000};
    std::chrono::milliseconds every{0};  // 0: every sweep
    int run_timeout_ms = 1000;
};

// The wait before the try after one that waited `last`: twice as long, at
// most max_retry.
std::chrono::milliseconds next_retry_wait(std::chrono::milliseconds last, const publisher_limits& limits);

// How long the sweeps still queued and "offline" may take to reach the
// broker when a program ends.
constexpr std::chrono::milliseconds publish_exit_grace{2000};

constexpr const char* status_online = "online";
constexpr const char* status_offline = "offline";

std::string status_topic(const std::string& topic);

class sweep_publisher {
public:
    sweep_publisher(std::unique_ptr<mqtt_client> client, std::string topic, publisher_limits limits = {});
    ~sweep_publisher();  // stop() with a short grace, when not done
    sweep_publisher(const sweep_publisher&) = delete;
    sweep_publisher& operator=(const sweep_publisher&) = delete;

    void start();
    void offer(sweep s);
    // True when a report is waiting (cheap: for every pass of the loop).
    bool has_reports() const;
    std::vector<std::string> take_reports();
    std::string fault() const;
    void stop(std::chrono::milliseconds grace);

    uint64_t dropped() const;      // sweeps dropped (full queue, refused, lost twice)
    uint64_t published() const;    // sweeps acknowledged by the broker
    uint64_t undelivered() const;  // sweeps taken and not acknowledged

    struct shared;

private:
    std::shared_ptr<shared> s_;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace dorvan
