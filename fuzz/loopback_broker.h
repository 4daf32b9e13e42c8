#pragma once
// The broker side of the MQTT targets: one listener on 127.0.0.1 for the
// whole process (its port picked by the kernel, accepts never waiting),
// publish settings that point a client at it, and the plain socket steps
// a target takes as the broker.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "publish/publish_options.h"

#include "fuzz_check.h"

struct loopback_broker {
    int listener = -1;
    dorvan::publish_settings settings;  // mqtt://127.0.0.1:PORT/dorvan/fuzz
};

inline const loopback_broker& the_loopback_broker() {
    static const loopback_broker b = [] {
        loopback_broker made;
        made.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        check(made.listener >= 0 && ::bind(made.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::listen(made.listener, 8) == 0 &&
                  ::getsockname(made.listener, reinterpret_cast<sockaddr*>(&a), &len) == 0,
              "the target cannot listen on 127.0.0.1");
        made.settings.target.host = "127.0.0.1";
        made.settings.target.port = ntohs(a.sin_port);
        made.settings.target.topic = "dorvan/fuzz";
        made.settings.host_name = "fuzz";
        return made;
    }();
    return b;
}

// Closes the connections waiting to be accepted (a client of an earlier
// input made them and left).
inline void let_go_of_waiting(const loopback_broker& b) {
    for (int fd; (fd = ::accept4(b.listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(fd);
}

// The connection a client has just started, taken within 5 s.
inline int take_connection(const loopback_broker& b) {
    // Asked again when a signal cut the wait short (libFuzzer's alarm for
    // its time-out), within the same 5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        pollfd p{b.listener, POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
        if (n < 0 && errno == EINTR) continue;
        check(n == 1, "the client never connected");
        break;
    }
    const int peer = ::accept4(b.listener, nullptr, nullptr, SOCK_CLOEXEC);
    check(peer >= 0, "the broker cannot take the connection");
    return peer;
}

// Reads what the client sent, so that its writes never wait.
inline void drain(int peer) {
    char buf[4096];
    while (::recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}
