// The real MQTT client (libmosquitto behind our look at each incoming
// fixed header) against a broker on 127.0.0.1 that sends the input's bytes,
// in pieces the input chooses, between the client's runs and publishes.
//  - no allocation of the library or ours is ever near what a packet
//    announces (the target runs with a malloc limit of 16 MiB, so a length
//    of 256 MiB taken into memory is a finding);
//  - each run(0) returns at once, and once the broker closes, a run tells
//    the link is gone within a few calls;
//  - a PUBLISH whose header comes first is told as the protocol fault,
//    never as a message taken; every reason is printable;
//  - nothing a broker sends aborts the program (libmosquitto 2.0 asserts
//    on a property identifier MQTT 5 does not define).
//
// Input: operations, each a byte: low two bits 0-1 the broker sends the
// next 1 + (op >> 2) bytes, 2 a run, 3 a publish (so that the library
// reads more than one packet at once).
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "publish/mosquitto_client.h"

#include "fuzz_check.h"
#include "loopback_broker.h"

using namespace dorvan;
using steady = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds slack{2000};

struct told : mqtt_client::handler {
    int connacks = 0, published = 0, unexpected = 0;
    void on_connack(int, const std::string& reason) override {
        ++connacks;
        check(printable_message(reason), "a refusal's reason with a raw control byte");
    }
    void on_published(int, const std::string& refusal) override {
        ++published;
        check(printable_message(refusal), "a publish refusal with a raw control byte");
    }
    void on_unexpected_message() override { ++unexpected; }
};

// A PUBLISH header at the first packet of the stream.
bool starts_with_publish(const std::string& stream) { return !stream.empty() && (stream[0] & 0xF0) == 0x30; }

}  // namespace

// The malloc limit is put before the arguments unless they give one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static char limit[] = "-malloc_limit_mb=16";
    static std::vector<char*> args;
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-malloc_limit_mb=", 17) == 0) return 0;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, limit);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const loopback_broker& b = the_loopback_broker();
    let_go_of_waiting(b);
    // A client of its own for each input: one that fell back to MQTT 3.1.1
    // stays there.
    std::string error;
    const std::unique_ptr<mosquitto_client> made =
        mosquitto_client::create(b.settings, "dorvan/fuzz/status", "offline", error);
    check(made != nullptr, "the client cannot be made");
    mqtt_client& client = *made;
    told heard;
    client.set_handler(&heard);
    check(client.connect(error), "the client cannot start a connection to 127.0.0.1");
    const int peer = take_connection(b);

    bool up = true;
    std::string sent;
    const auto run = [&] {
        const steady::time_point start = steady::now();
        std::string why;
        if (!client.run(0, why)) {
            up = false;
            check(!why.empty() && printable_message(why), "a link gone without a printable reason");
            if (starts_with_publish(sent) && sent.size() >= 2)
                check(why.find("message") != std::string::npos, "a PUBLISH first, and the link dropped for another reason");
        }
        check(steady::now() <= start + slack, "a run of no time that waited");
    };
    fuzz_input in{data, size};
    while (up && in.left > 0) {
        const uint8_t op = in.byte();
        switch (op & 3) {
        case 0:
        case 1: {
            const size_t n = std::min<size_t>(1 + (op >> 2), in.left);
            const ssize_t k = ::send(peer, in.p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k > 0) sent.append(reinterpret_cast<const char*>(in.p), static_cast<size_t>(k));
            in.p += n;
            in.left -= n;
            break;
        }
        case 2:
            run();
            break;
        default: {
            int mid = 0;
            std::string why;
            client.publish("dorvan/fuzz", "{}", false, mid, why);
            break;
        }
        }
        drain(peer);
    }
    // The broker goes: the client hears of it. A connection it made again
    // meanwhile (asking in MQTT 3.1.1 after a refusal of 5) is closed too.
    ::shutdown(peer, SHUT_WR);
    for (int calls = 0; up && calls < 1000; ++calls) {
        drain(peer);
        pollfd q[2] = {{peer, POLLIN, 0}, {b.listener, POLLIN, 0}};
        ::poll(q, 2, 1);
        if (q[1].revents & POLLIN) {
            const int again = ::accept4(b.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (again >= 0) ::close(again);
        }
        run();
    }
    check(!up, "the client never noticed the broker had gone");
    ::close(peer);
    return 0;
}
