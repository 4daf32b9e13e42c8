// The device's bytes through the real termios port: a pseudo-terminal
// plays the device (one for the whole process, its slave opened by the
// port as a serial device is), the input's bytes are written into its
// master side in pieces the input chooses, and the port's receive,
// discard, await and send are driven between them with short deadlines.
//  - every byte the device sent is taken once, in order, by a receive or a
//    discard (the read-ahead buffer neither loses nor repeats one);
//  - a discard takes at most what it was allowed, and names what it threw
//    away as it came;
//  - every byte the port sent reaches the device, in order;
//  - every call ends by its deadline (give or take the machine's load).
//
// Input: operations, each a byte (low three bits: which) and what it needs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/termios_port.h"

#include "fuzz_check.h"

using namespace dorvan;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

namespace {

constexpr int rx_timeout_ms = 20;
constexpr int tx_timeout_ms = 20;
// What a loaded machine may add to a wait before the call returns.
constexpr milliseconds slack{2000};
// How long the end of an input waits for bytes still on their way.
constexpr milliseconds settle{3000};

struct device {
    int master = -1;
    std::unique_ptr<termios_port> port;
};

device& the_device() {
    static device d = [] {
        device made;
        made.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        check(made.master >= 0 && ::grantpt(made.master) == 0 && ::unlockpt(made.master) == 0,
              "the target cannot make a pseudo-terminal");
        const char* slave = ::ptsname(made.master);
        check(slave != nullptr, "the target cannot name its pseudo-terminal");
        port_settings settings;
        settings.rx_timeout_ms = rx_timeout_ms;
        settings.tx_timeout_ms = tx_timeout_ms;
        std::string error;
        // Taking the port hooks the ending signals to give it back, and
        // makes every SIGALRM end the process after its earlier handler;
        // libFuzzer's time-out check is a SIGALRM that returns, so its
        // handler is put back alone.
        struct sigaction fuzzer_alarm {};
        ::sigaction(SIGALRM, nullptr, &fuzzer_alarm);
        made.port = termios_port::open(slave, settings, error);
        ::sigaction(SIGALRM, &fuzzer_alarm, nullptr);
        if (!made.port) std::fprintf(stderr, "%s\n", error.c_str());
        check(made.port != nullptr, "the port cannot open the pseudo-terminal");
        made.port->program_line();
        return made;
    }();
    return d;
}

// The device's side: what it sent, what the port has taken of it, what the
// port sent it.
struct line_state {
    std::string from_device;
    size_t taken = 0;
    std::string to_device_sent, to_device_seen;
};

void device_writes(device& d, line_state& s, const uint8_t* p, size_t n) {
    if (n == 0) return;
    const ssize_t k = ::write(d.master, p, n);
    if (k > 0) s.from_device.append(reinterpret_cast<const char*>(p), static_cast<size_t>(k));
}

void device_reads(device& d, line_state& s) {
    char buf[256];
    for (ssize_t k; (k = ::read(d.master, buf, sizeof buf)) > 0;) s.to_device_seen.append(buf, static_cast<size_t>(k));
    check(s.to_device_sent.compare(0, s.to_device_seen.size(), s.to_device_seen) == 0 &&
              s.to_device_seen.size() <= s.to_device_sent.size(),
          "the device got bytes the port did not send, or out of order");
}

void took(line_state& s, uint8_t c) {
    check(s.taken < s.from_device.size(), "a byte received that the device never sent");
    check(static_cast<uint8_t>(s.from_device[s.taken]) == c, "a byte received out of order, lost or doubled");
    ++s.taken;
}

void ends_by(steady::time_point deadline, const char* what) { check(steady::now() <= deadline + slack, what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    device& d = the_device();
    termios_port& port = *d.port;
    line_state s;
    fuzz_input in{data, size};
    bool discarded = false;
    while (in.left > 0) {
        const uint8_t op = in.byte();
        const steady::time_point start = steady::now();
        switch (op & 7) {
        case 0:
        case 1: {  // the device sends a piece
            const size_t n = std::min<size_t>(1 + (op >> 3), in.left);
            device_writes(d, s, in.p, n);
            in.p += n;
            in.left -= n;
            break;
        }
        case 2: {  // a receive that may not wait
            uint8_t c = 0;
            if (port.receive_char_by(c, start)) took(s, c);
            ends_by(start, "a receive ended past its limit");
            break;
        }
        case 3: {  // a receive with the time-out, when something is on its way
            uint8_t c = 0;
            const steady::time_point limit = start + milliseconds(s.taken < s.from_device.size() ? rx_timeout_ms : 0);
            if (port.receive_char_by(c, limit)) took(s, c);
            ends_by(limit, "a receive ended past its time-out");
            break;
        }
        case 4: {  // a discard, once an input: its quiet gap is slow
            if (discarded) break;
            discarded = true;
            const int most = in.byte();
            const discarded_input thrown = port.discard_pending(most);
            check(thrown.count <= static_cast<uint64_t>(most), "a discard beyond what it was allowed");
            check(thrown.first.size() == std::min<uint64_t>(thrown.count, discarded_input::kept_max),
                  "a discard that keeps other than its first bytes");
            check(s.from_device.compare(s.taken, thrown.first.size(), thrown.first) == 0,
                  "a discard names bytes other than the next ones the device sent");
            check(s.taken + thrown.count <= s.from_device.size(), "a discard of bytes the device never sent");
            s.taken += static_cast<size_t>(thrown.count);
            ends_by(start + milliseconds(rx_timeout_ms), "a discard ended past the receive time-out");
            break;
        }
        case 5: {  // a wait for a reply of known length
            const size_t count = in.byte() % 80;
            const steady::time_point until = start + milliseconds((op >> 6) == 3 ? 1 : 0);
            port.await_chars(count, until);
            ends_by(until, "an await ended past its time");
            break;
        }
        case 6: {  // the port sends a character
            const uint8_t c = in.byte();
            const steady::time_point deadline = start + milliseconds(tx_timeout_ms);
            if (port.send_char(c)) s.to_device_sent.push_back(static_cast<char>(c));
            ends_by(deadline, "a send ended past its deadline");
            device_reads(d, s);
            break;
        }
        default:
            device_reads(d, s);
            break;
        }
    }
    // The rest of what the device sent, however late it comes.
    const steady::time_point give_up = steady::now() + settle;
    while (s.taken < s.from_device.size() && steady::now() < give_up) {
        uint8_t c = 0;
        if (port.receive_char(c)) took(s, c);
    }
    check(s.taken == s.from_device.size(), "bytes the device sent never received");
    uint8_t extra = 0;
    check(!port.receive_char_by(extra, steady::now()), "a byte received beyond what the device sent");
    // And the rest of what the port sent.
    while (s.to_device_seen.size() < s.to_device_sent.size() && steady::now() < give_up) {
        pollfd p{d.master, POLLIN, 0};
        ::poll(&p, 1, 10);
        device_reads(d, s);
    }
    check(s.to_device_seen == s.to_device_sent, "bytes the port sent never reached the device");
    return 0;
}
