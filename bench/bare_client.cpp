/*
 * Runs the smallest possible client against a simulator process of its own and turns what it sees
 * into a bare_figures. The same exchange runs over a termios port or, through a device server,
 * over TCP; the templates need no more of a link than send_char and receive_char. A warm-up
 * without samples comes first, then a window whose echo and prompt times, thread CPU, context
 * switches and simulator counts become the figures. Any failure returns early with the error set
 * and ok still false.
 */
#include "bare_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "processes.h"
#include "serial/termios_port.h"
#include "sim/line_schedule.h"
#include "support/ser2net_server.h"

namespace dorvan::bench {

namespace {

using steady = std::chrono::steady_clock;

double us_between(steady::time_point a, steady::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// User plus system time of the calling thread alone, so both readings of a difference must come
// from the thread that runs the exchanges.
double thread_cpu_s() {
    rusage ru{};
    ::getrusage(RUSAGE_THREAD, &ru);
    auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

// Takes a copy because nth_element reorders it. An even count gives the upper middle value: 1, 2,
// 3, 4 gives 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// The exchange over TCP to a device server's raw port, as the least client
// of a networked device speaks it: a send per byte, a poll and a read for
// what came, each read acknowledged at once so that the server's next
// character is not held back.
class tcp_link {
public:
    // Owns fd and closes it once, which is why copying is ruled out.
    explicit tcp_link(int fd) : fd_(fd) {}
    ~tcp_link() { ::close(fd_); }
    tcp_link(const tcp_link&) = delete;
    tcp_link& operator=(const tcp_link&) = delete;

    // MSG_NOSIGNAL makes a closed connection a false return instead of a SIGPIPE.
    bool send_char(uint8_t c) { return ::send(fd_, &c, 1, MSG_NOSIGNAL) == 1; }
    bool receive_char(uint8_t& c) {
        // The socket is read only once the buffered bytes are used up, since one recv may bring
        // several characters.
        if (pos_ == len_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 500) != 1) return false;
            const ssize_t n = ::recv(fd_, buf_, sizeof buf_, 0);
            if (n <= 0) return false;
            // Linux does not keep TCP_QUICKACK set for good, so it is set again after each read.
            const int on = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            len_ = static_cast<size_t>(n);
            pos_ = 0;
        }
        c = buf_[pos_++];
        return true;
    }

private:
    int fd_;
    uint8_t buf_[64] = {};
    size_t pos_ = 0;
    size_t len_ = 0;
};

std::unique_ptr<tcp_link> connect_loopback(uint16_t port, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        error = std::string("cannot connect to ser2net: ") + std::strerror(errno);
        // Closed only after the message is built, as close may change errno.
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    // Without this, Nagle's algorithm could hold back a one-byte send while an earlier one is
    // unacknowledged.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<tcp_link>(fd);
}

// One read of an HC11 word; false on a lost character.
template <typename link>
bool one_exchange(link& port, std::vector<double>* echo_excess, std::vector<double>* end_excess) {
    // At 10 bits and 9600 baud a character takes about 1041.7 us, so an echo back after 2200 us
    // counts as about 116.7 us of excess over two characters.
    constexpr double char_us = char_time_9600 * 1e6;
    for (const char* p = "a0100\r"; *p != '\0'; ++p) {
        const steady::time_point sent = steady::now();
        uint8_t echo = 0;
        if (!port.send_char(static_cast<uint8_t>(*p)) || !port.receive_char(echo)) return false;
        if (echo_excess) echo_excess->push_back(us_between(sent, steady::now()) - 2 * char_us);
    }
    // Restarted at each reply character, so the end sample covers only the gap just before the
    // '?'.
    steady::time_point last = steady::now();
    for (uint8_t c = 0; c != '?';) {
        if (!port.receive_char(c)) return false;
        const steady::time_point now = steady::now();
        if (c == '?' && end_excess) end_excess->push_back(us_between(last, now) - char_us);
        last = now;
    }
    return true;
}

template <typename link>
void measure(link& port, sim_process& sim, double warmup_s, double window_s, bare_figures& f) {
    const auto run_for = [&](double seconds, std::vector<double>* echo, std::vector<double>* end) {
        // The deadline is checked between exchanges, so the last one may overrun it; rates
        // therefore divide by the measured time, not by window_s.
        const steady::time_point until =
            steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds));
        while (steady::now() < until)
            if (!one_exchange(port, echo, end)) return false;
        return true;
    };
    if (!run_for(warmup_s, nullptr, nullptr)) {
        f.error = "a character was lost";
        return;
    }
    std::vector<double> echo, end;
    // The simulator's counts are read outside the CPU and clock readings, so fetching them is not
    // charged to the client. No exchange is under way at either reading.
    const std::optional<sim_stats> s0 = sim.counts();
    const double cpu0 = thread_cpu_s();
    const uint64_t switches0 = context_switches(0);
    const steady::time_point t0 = steady::now();
    const bool ok = run_for(window_s, &echo, &end);
    const double elapsed = std::chrono::duration<double>(steady::now() - t0).count();
    const double cpu = thread_cpu_s() - cpu0;
    const uint64_t switches = context_switches(0) - switches0;
    const std::optional<sim_stats> s1 = sim.counts();
    if (!ok) {
        f.error = "a character was lost";
        return;
    }
    if (!s0 || !s1) {
        f.error = "no counts from pcu-sim";
        return;
    }
    // Characters in both directions share one sum because the client waits for each echo: 4800
    // characters are 5 s of line time, and 5.1 s elapsed gives a ratio of about 0.98.
    const double line_s = static_cast<double>(s1->bytes_in - s0->bytes_in + s1->bytes_out - s0->bytes_out) *
                          char_time_9600;
    f.ratio = line_s / elapsed;
    f.exchanges_per_s = static_cast<double>(s1->exchanges - s0->exchanges) / elapsed;
    f.echo_excess_us = median(echo);
    f.echo_excess_mean_us = mean(echo);
    f.end_excess_us = median(end);
    f.cpu_share = cpu / elapsed;
    if (s1->exchanges > s0->exchanges)
        f.switches_per_exchange = static_cast<double>(switches) / static_cast<double>(s1->exchanges - s0->exchanges);
    f.ok = true;
}

}  // namespace

bare_figures run_bare_client(const std::string& sim_program, const std::string& dir, double warmup_s,
                             double window_s, bool through_server) {
    bare_figures f;
    // A simulator process of its own, as the console has: the same kind of
    // device, and a process switch for every character, as the console has.
    sim_process sim;
    const std::string device = dir + "/bare_pcu";
    if (!sim.start(sim_program, device, dir + "/bare_stats", {"--paced"}, f.error)) return f;
    if (through_server) {
        dorvan::testing::ser2net_server server(device);
        if (!server.start(f.error)) return f;
        // Declared after the server, so the connection closes before the server is destroyed, and
        // the simulator goes last.
        std::unique_ptr<tcp_link> link = connect_loopback(server.raw_port(), f.error);
        if (link) measure(*link, sim, warmup_s, window_s, f);
        return f;
    }
    std::unique_ptr<termios_port> port = termios_port::open(device, port_settings{}, f.error);
    if (port) measure(*port, sim, warmup_s, window_s, f);
    return f;
}

}  // namespace dorvan::bench
