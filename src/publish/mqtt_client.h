#pragma once
// The link to one MQTT broker, as the publisher drives it: the one platform
// seam of publishing. The real client is mosquitto_client.h; tests drive the
// publisher through a fake.
//
// Contract:
//  - connect() starts a connection (the first one, or a new one after a
//    loss) without waiting for the broker's answer; false with the reason
//    when it cannot even be started.
//  - run() moves the traffic for at most timeout_ms and calls the handler
//    from inside: on_connack when the broker answers the login (0 accepted,
//    else its refusal and reason), on_published when a message has been
//    acknowledged. False with the reason when the link is gone (never set
//    up, refused, lost); connect() starts the next one.
//  - publish() and disconnect() may be called from another thread than
//    run(); publish() queues one QoS 1 message and never waits on the
//    network; disconnect() ends the link cleanly (no last will) and wakes a
//    run() in progress.
//  - Every message the client sends carries nothing of the password.
#include <string>

namespace dorvan {

class mqtt_client {
public:
    class handler {
    public:
        virtual ~handler() = default;
        virtual void on_connack(int code, const std::string& reason) = 0;
        virtual void on_published(int mid) = 0;
    };

    virtual ~mqtt_client() = default;
    virtual void set_handler(handler* h) = 0;
    virtual bool connect(std::string& error) = 0;
    virtual bool run(int timeout_ms, std::string& error) = 0;
    virtual bool publish(const std::string& topic, const std::string& payload, bool retain, int& mid) = 0;
    virtual void disconnect() = 0;
};

}  // namespace dorvan
