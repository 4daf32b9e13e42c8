#pragma once
// The link to one MQTT broker, as the publisher drives it: the one platform
// seam of publishing. The real client is mosquitto_client.h; tests drive the
// publisher through a fake.
//
// How the seam works: the publisher's own thread owns the link. It calls
// connect() to start a connection, then run() over and over; run() moves
// the traffic and calls the handler from inside, on that same thread. Every
// call but wake() comes from that thread; wake() may come from any thread
// and makes a run() in progress return early, so that new work is taken up
// without a wait.
//
//   set_handler  who hears of the broker's answers (set once, first)
//   connect      starts a connection (a fresh one after a loss, with
//                nothing of the last one's unacknowledged messages kept)
//                without waiting for the broker; false with the reason
//                when it cannot even be started
//   run          moves the traffic for at most timeout_ms; false with the
//                reason when the link is gone (never set up, refused,
//                lost); connect() starts the next one
//   publish      queues one QoS 1 message and never waits on the network;
//                false with the reason when the client cannot take it (a
//                message over the broker's maximum packet size)
//   disconnect   ends the link cleanly (no last will)
//   wake         makes a run() in progress return soon; any thread
//   thread_done  the thread is done with the client: what the client keeps
//                per thread (TLS's random state) is freed now, not left to
//                a thread exit the program may not wait for
//
// Every message the client sends carries nothing of the password.
#include <string>

namespace dorvan {

class mqtt_client {
public:
    class handler {
    public:
        virtual ~handler() = default;
        // The broker's answer to the login: 0 accepted, else its refusal
        // and the reason.
        virtual void on_connack(int code, const std::string& reason) = 0;
        // A message acknowledged: `refusal` empty when the broker took it,
        // else why it refused it (MQTT 5 gives a reason; 3.1.1 cannot).
        virtual void on_published(int mid, const std::string& refusal) = 0;
        // The broker sent a message to a client that subscribed to nothing:
        // a protocol fault; the publisher drops the link.
        virtual void on_unexpected_message() = 0;
    };

    virtual ~mqtt_client() = default;
    virtual void set_handler(handler* h) = 0;
    virtual bool connect(std::string& error) = 0;
    virtual bool run(int timeout_ms, std::string& error) = 0;
    virtual bool publish(const std::string& topic, const std::string& payload, bool retain, int& mid,
                         std::string& error) = 0;
    virtual void disconnect() = 0;
    virtual void wake() = 0;
    virtual void thread_done() {}
};

}  // namespace dorvan
