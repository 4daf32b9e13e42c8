#pragma once
// A pseudo-terminal for the port tests: the master end the test speaks on,
// and the path of the slave end the port opens as its device.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

namespace dorvan::testing {

struct pty {
    int master = -1;
    std::string slave_path;

    pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        char name[128] = {};
        if (::ptsname_r(master, name, sizeof name) == 0) slave_path = name;
    }
    ~pty() { close_master(); }
    pty(const pty&) = delete;
    pty& operator=(const pty&) = delete;

    bool ok() const { return master >= 0 && !slave_path.empty(); }
    // The device goes away for the port: its reads see a hang-up.
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    bool write_byte(uint8_t c) const { return ::write(master, &c, 1) == 1; }
    // The next byte the port sent, waiting at most timeout_ms.
    std::optional<uint8_t> read_byte(int timeout_ms = 1000) const {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1 || !(p.revents & POLLIN)) return std::nullopt;
        uint8_t c = 0;
        if (::read(master, &c, 1) != 1) return std::nullopt;
        return c;
    }
};

}  // namespace dorvan::testing
