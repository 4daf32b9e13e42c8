// The console's bytes into pcu-sim's host on its pseudo-terminal: one host
// for the whole process, its slave opened as the console opens it, the
// input's bytes written in pieces the input chooses and the answers read
// back as they come, through the host's thread, line queues and model.
//  - every byte is echoed as it came, once, in order, nothing before it;
//  - each CR is answered in a documented form, and the answers agree with
//    what was written (a read after a write, the TMS320 window, the echo
//    test);
//  - every answer arrives (nothing is lost in the host's queues), and the
//    host counts the bytes it read and wrote, and the times it went away;
//  - the device can go away and come back on a new pseudo-terminal between
//    pieces, and the line starts afresh there.
// Each input ends its last line with a CR, so the next starts afresh.
//
// Input: pieces, each a header byte (1 + low five bits: the bytes that
// follow; all three high bits set: the device goes and comes back first,
// once an input)
// and the bytes.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/pty_host.h"

#include "fuzz_check.h"
#include "monitor_console.h"

using namespace dorvan;
using steady = std::chrono::steady_clock;

namespace {

// How long the end of an input waits for answers still on their way.
constexpr std::chrono::seconds settle{5};

struct simulator {
    std::unique_ptr<pty_host> host;
    int console = -1;
};

simulator& the_simulator() {
    static simulator s = [] {
        simulator made;
        std::string error;
        made.host = pty_host::start(host_options{}, error);
        if (!made.host) std::fprintf(stderr, "%s\n", error.c_str());
        check(made.host != nullptr, "pcu-sim's host does not start");
        made.console = ::open(made.host->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        check(made.console >= 0, "the console cannot open the host's pseudo-terminal");
        return made;
    }();
    return s;
}

// The console's side of the line: what it sent and has yet to see echoed,
// and the answer it is reading.
struct console_line {
    std::string sent;
    size_t echoed = 0;
    size_t answers_due = 0;  // CRs echoed and not yet answered (at most one)
    std::string answer;
    monitor_console monitor;
    uint64_t bytes_in = 0;

    void heard(uint8_t c) {
        ++bytes_in;
        if (answers_due > 0) {
            answer.push_back(static_cast<char>(c));
            check(answer.size() <= 64, "an answer beyond any bound");
            if (c != '?') return;
            monitor.answered(answer);
            answer.clear();
            --answers_due;
            return;
        }
        check(echoed < sent.size(), "a byte before anything was sent to echo");
        const uint8_t want = static_cast<uint8_t>(sent[echoed++]);
        check(c == want, "a byte not echoed as it came");
        if (c == '\r') ++answers_due;
        else monitor.typed(c);
    }
    bool settled() const { return echoed == sent.size() && answers_due == 0; }
};

void hear(simulator& s, console_line& line, int wait_ms) {
    pollfd p{s.console, POLLIN, 0};
    if (wait_ms > 0 && ::poll(&p, 1, wait_ms) <= 0) return;
    uint8_t buf[512];
    for (ssize_t n; (n = ::read(s.console, buf, sizeof buf)) > 0;)
        for (ssize_t i = 0; i < n; ++i) line.heard(buf[i]);
}

void say(simulator& s, console_line& line, const uint8_t* p, size_t n) {
    const steady::time_point give_up = steady::now() + settle;
    while (n > 0) {
        const ssize_t k = ::write(s.console, p, n);
        if (k > 0) {
            line.sent.append(reinterpret_cast<const char*>(p), static_cast<size_t>(k));
            p += k;
            n -= static_cast<size_t>(k);
            continue;
        }
        check(steady::now() < give_up, "the host takes no more of the console's bytes");
        hear(s, line, 1);
    }
}

// Every echo and answer of what was sent, however late they come.
void settle_line(simulator& s, console_line& line) {
    const steady::time_point give_up = steady::now() + settle;
    while (!line.settled() && steady::now() < give_up) hear(s, line, 10);
    check(line.settled(), "echoes or answers that never came");
}

// The device goes away and comes back on a new pseudo-terminal, which the
// console opens; what the console had typed of a line is gone with the
// old one, on both sides.
void replug(simulator& s, console_line& line) {
    settle_line(s, line);
    s.host->disconnect();
    check(!s.host->connected(), "the device still there after it went away");
    std::string error;
    check(s.host->reconnect(error), "the device does not come back");
    check(s.host->connected(), "the device not there after it came back");
    ::close(s.console);
    s.console = ::open(s.host->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    check(s.console >= 0, "the console cannot open the new pseudo-terminal");
    line.monitor.line.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    simulator& s = the_simulator();
    const host_stats before = s.host->stats();
    console_line line;
    uint64_t replugs = 0;
    fuzz_input in{data, size};
    while (in.left > 0) {
        const uint8_t header = in.byte();
        if ((header & 0xE0) == 0xE0 && replugs == 0) {  // once an input: a new pty costs a run's time
            replug(s, line);
            ++replugs;
        }
        const size_t n = std::min<size_t>(1 + (header & 0x1F), in.left);
        say(s, line, in.p, n);
        in.p += n;
        in.left -= n;
        hear(s, line, 0);
    }
    const uint8_t cr = '\r';
    say(s, line, &cr, 1);
    settle_line(s, line);
    hear(s, line, 0);
    check(line.answer.empty(), "bytes after the last answer");
    const host_stats after = s.host->stats();
    check(after.bytes_in - before.bytes_in == line.sent.size(), "the host counts other bytes than it read");
    check(after.bytes_out - before.bytes_out == line.bytes_in, "the host counts other bytes than it wrote");
    check(after.disconnects - before.disconnects == replugs, "the host counts other times away than it went");
    return 0;
}
