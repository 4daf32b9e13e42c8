#pragma once
// Publishing completed sweeps to a broker beside the polling, never in its
// way.
//
// Contract:
//  - offer() hands one sweep's message over and returns at once: it is
//    queued (at most queue_limit messages; when full the oldest is dropped
//    and counted) and sent from there while the broker is connected, at
//    most max_in_flight unacknowledged at a time. QoS 1 on the topic.
//  - The publisher's own thread connects, runs the link and reconnects
//    after a failure or a loss, waiting 0.5 s, then twice as long after
//    each failed try, at most 10 s, and 0.5 s again after a connection
//    that was accepted.
//  - "TOPIC/status" gets a retained "online" at every accepted connection;
//    the client's last will (set up with the client) is a retained
//    "offline" for when the process dies or the link drops; stop() sends a
//    retained "offline" and leaves cleanly.
//  - take_reports() gives the operator's messages, one per change of state:
//    connected (with the sweeps dropped since the last report), refused
//    with the broker's reason, unreachable with the reason, lost.
//  - stop() gives the queued sweeps and "offline" until `grace` to be
//    acknowledged (a link still being set up gets that time to come up, so
//    that a single sweep is not lost to a slow start; a link refused or down
//    does not), then ends the link and the thread. The thread takes no
//    signals.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "publish/mqtt_client.h"

namespace dorvan {

struct publisher_limits {
    std::size_t queue_limit = 256;
    std::size_t max_in_flight = 16;
    std::chrono::milliseconds first_retry{500};
    std::chrono::milliseconds max_retry{10'000};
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
    void offer(std::string message);
    // True when a report is waiting (cheap: for every pass of the loop).
    bool has_reports() const;
    std::vector<std::string> take_reports();
    void stop(std::chrono::milliseconds grace);

    uint64_t dropped() const;    // sweeps dropped from the full queue
    uint64_t published() const;  // sweeps acknowledged by the broker

    struct shared;

private:
    std::shared_ptr<shared> s_;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace dorvan
