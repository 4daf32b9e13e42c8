// The real port over pseudo-terminals made here: the test holds the master
// side as the PCU would, the port opens the slave by path.
#include "serial/termios_port.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "serial/exchange.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace dorvan {
namespace {

namespace fs = std::filesystem;

using testing::pty;

// A second descriptor on a slave, taken before the port opens it, to read
// back and disturb the line settings the port shares.
struct slave_peer {
    int fd = -1;
    explicit slave_peer(const std::string& path) { fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }
    ~slave_peer() {
        if (fd >= 0) ::close(fd);
    }
    slave_peer(const slave_peer&) = delete;
    slave_peer& operator=(const slave_peer&) = delete;
    // Waits until received bytes are in the slave's input queue.
    bool input_ready(int timeout_ms = 1000) const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN);
    }
};


constexpr port_settings short_deadlines{20, 20};

double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

double now_seconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return seconds(t);
}

void expect_line_settings(int fd) {
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_cflag & HUPCL);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY));
    EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

// The port opened on a fresh pseudo-terminal, a second descriptor on its
// slave (taken first) beside it: what most tests here start from.
struct TermiosPortOnPty : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(line.ok());
        peer = std::make_unique<slave_peer>(line.slave_path);
        ASSERT_GE(peer->fd, 0);
        std::string error;
        port = termios_port::open(line.slave_path, short_deadlines, error);
        ASSERT_NE(port, nullptr) << error;
    }
    pty line;
    std::unique_ptr<slave_peer> peer;
    std::unique_ptr<termios_port> port;
};

TEST_F(TermiosPortOnPty, AppliesTheLineSettingsAtOpenAndAgainWhenProgrammed) {
    EXPECT_EQ(port->path(), line.slave_path);
    expect_line_settings(peer->fd);

    // Someone else disturbs the line; programming it puts everything back.
    termios t{};
    ASSERT_EQ(::tcgetattr(peer->fd, &t), 0);
    t.c_cflag |= CSTOPB | CRTSCTS | HUPCL;
    t.c_cflag &= ~CLOCAL;
    t.c_iflag |= IXON | IXOFF | ICRNL;
    t.c_lflag |= ICANON | ECHO;
    t.c_oflag |= OPOST;
    ::cfsetispeed(&t, B19200);
    ::cfsetospeed(&t, B19200);
    ASSERT_EQ(::tcsetattr(peer->fd, TCSANOW, &t), 0);

    port->program_line();
    expect_line_settings(peer->fd);
}

TEST_F(TermiosPortOnPty, MovesBytesUnchangedEachWay) {
    // Line ends, NUL, XON/XOFF and 8-bit bytes are data on a raw line.
    const uint8_t bytes[] = {'a', '\r', '\n', 0x00, 0x11, 0x13, 0x7f, 0xff};
    for (uint8_t b : bytes) {
        ASSERT_TRUE(port->send_char(b));
        EXPECT_EQ(line.read_byte(), std::optional<uint8_t>(b)) << "sent " << int(b);
    }
    for (uint8_t b : bytes) {
        ASSERT_TRUE(line.write_byte(b));
        uint8_t got = 0;
        ASSERT_TRUE(port->receive_char(got)) << "expected " << int(b);
        EXPECT_EQ(got, b);
    }
    // Nothing was echoed back by the line itself.
    EXPECT_EQ(line.read_byte(0), std::nullopt);
}

TEST_F(TermiosPortOnPty, ReceiveTimesOutAndLeavesTheCharacterAlone) {
    uint8_t c = 0x55;
    EXPECT_FALSE(port->receive_char(c));
    EXPECT_EQ(c, 0x55);

    // The line still works after a time-out.
    ASSERT_TRUE(line.write_byte('k'));
    EXPECT_TRUE(port->receive_char(c));
    EXPECT_EQ(c, 'k');
}

TEST_F(TermiosPortOnPty, ADiscardTakesMoreThanADriverBufferAndEndsOnALineThatNeverGoesQuiet) {
    // The far end floods the line until told to stop, bounded in time.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::string chunk(1024, 's');
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !stop && std::chrono::steady_clock::now() < end;) {
            pollfd p{line.master, POLLOUT, 0};
            if (::poll(&p, 1, 10) == 1) {
                [[maybe_unused]] const ssize_t n = ::write(line.master, chunk.data(), chunk.size());
            }
        }
    });
    ASSERT_TRUE(peer->input_ready());
    const auto start = std::chrono::steady_clock::now();
    const discarded_input thrown = port->discard_pending(std::numeric_limits<int>::max());
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    flood.join();
    // Within the receive time-out (30 ms), with room for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_GT(thrown.count, 4096u) << "more than the driver holds at once";
    EXPECT_EQ(thrown.first, std::string(discarded_input::kept_max, 's'));
}

TEST_F(TermiosPortOnPty, DiscardTakesAtMostTheGivenCountOfWaitingBytes) {
    port->discard_pending(2);  // nothing there: returns at once

    for (uint8_t b : {'x', 'y', 'z'}) ASSERT_TRUE(line.write_byte(b));
    ASSERT_TRUE(peer->input_ready());
    port->discard_pending(2);
    uint8_t c = 0;
    ASSERT_TRUE(port->receive_char(c));
    EXPECT_EQ(c, 'z');
    EXPECT_FALSE(port->receive_char(c));

    // What the port read ahead and holds goes first, whole.
    for (uint8_t b : {'p', 'q', 'r', 's'}) ASSERT_TRUE(line.write_byte(b));
    ASSERT_TRUE(peer->input_ready());
    ASSERT_TRUE(port->receive_char(c));
    EXPECT_EQ(c, 'p');
    const discarded_input held = port->discard_pending(std::numeric_limits<int>::max());
    EXPECT_EQ(held.first, "qrs");
    EXPECT_FALSE(port->receive_char(c));
}

TEST_F(TermiosPortOnPty, SendFailsByItsDeadlineWhileOutputIsStopped) {
    ASSERT_EQ(::tcflow(peer->fd, TCOOFF), 0);
    EXPECT_FALSE(port->send_char('s'));
    ASSERT_EQ(::tcflow(peer->fd, TCOON), 0);

    // A stopped transmitter is not a lost device: the line goes on.
    EXPECT_EQ(line.read_byte(0), std::nullopt);
    ASSERT_TRUE(port->send_char('g'));
    EXPECT_EQ(line.read_byte(), std::optional<uint8_t>('g'));
}

TEST(TermiosPort, ASecondConsoleOnTheSameDeviceIsRefused) {
    pty line;
    ASSERT_TRUE(line.ok());
    std::string error;
    auto first = termios_port::open(line.slave_path, short_deadlines, error);
    ASSERT_NE(first, nullptr) << error;

    std::string second_error;
    EXPECT_EQ(termios_port::open(line.slave_path, short_deadlines, second_error), nullptr);
    EXPECT_EQ(second_error, "serial port " + line.slave_path + " is in use by another program");

    // The refused open took nothing away from the first one.
    ASSERT_TRUE(first->send_char('1'));
    EXPECT_EQ(line.read_byte(), std::optional<uint8_t>('1'));

    // Once the first one lets go, the device can be opened again.
    first.reset();
    std::string third_error;
    EXPECT_NE(termios_port::open(line.slave_path, short_deadlines, third_error), nullptr) << third_error;
}

TEST(TermiosPort, DevicesThatCannotBeOpenedAreNamedInOneLine) {
    testing::temp_dir dir("dorvan-serial");
    const std::string plain = (dir.path() / "notes.txt").string();
    std::FILE* f = std::fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string missing = (dir.path() / "ttyS9").string();

    struct case_t {
        std::string path;
        std::string error;
    };
    const case_t cases[] = {
        {missing, "cannot open serial port " + missing + ": No such file or directory"},
        {plain, "cannot open serial port " + plain + ": not a serial device"},
    };
    for (const case_t& c : cases) {
        std::string error;
        EXPECT_EQ(termios_port::open(c.path, short_deadlines, error), nullptr) << c.path;
        EXPECT_EQ(error, c.error);
    }
}

TEST(TermiosPort, ADeviceThatGoesAwayFailsWithoutSpinningAndIsReopenedWhenBack) {
    testing::temp_dir dir("dorvan-serial");
    const fs::path link = dir.path() / "pcu";

    auto first = std::make_unique<pty>();
    ASSERT_TRUE(first->ok());
    fs::create_symlink(first->slave_path, link);

    std::string error;
    auto port = termios_port::open(link.string(), short_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    ASSERT_TRUE(port->send_char('a'));
    ASSERT_EQ(first->read_byte(), std::optional<uint8_t>('a'));

    // The far end goes away; the path leads nowhere for now.
    first.reset();
    fs::remove(link);
    fs::create_symlink(dir.path() / "absent", link);

    const double wall_start = now_seconds(CLOCK_MONOTONIC);
    const double cpu_start = now_seconds(CLOCK_PROCESS_CPUTIME_ID);
    constexpr int failing_calls = 6;
    for (int i = 0; i < failing_calls; ++i) {
        uint8_t c = 0;
        EXPECT_FALSE(port->receive_char(c)) << "call " << i;
    }
    EXPECT_FALSE(port->send_char('b'));
    port->discard_pending(2);
    port->program_line();
    const double wall = now_seconds(CLOCK_MONOTONIC) - wall_start;
    const double cpu = now_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;

    // Each failing call took its deadline, asleep.
    EXPECT_GE(wall, (failing_calls + 1) * 0.020 * 0.95);
    EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " s over " << wall << " s of failing calls";

    // The device is back under the same path: the next call reopens it,
    // programmed as before.
    pty second;
    ASSERT_TRUE(second.ok());
    fs::remove(link);
    fs::create_symlink(second.slave_path, link);

    ASSERT_TRUE(port->send_char('R'));
    EXPECT_EQ(second.read_byte(), std::optional<uint8_t>('R'));
    // A new pseudo-terminal starts cooked; on Linux its master reads back
    // the settings of the slave.
    expect_line_settings(second.master);
    ASSERT_TRUE(second.write_byte('\r'));
    uint8_t c = 0;
    ASSERT_TRUE(port->receive_char(c));
    EXPECT_EQ(c, '\r');

    // The reopened port holds the lock again.
    std::string second_error;
    EXPECT_EQ(termios_port::open(link.string(), short_deadlines, second_error), nullptr);
    EXPECT_EQ(second_error, "serial port " + link.string() + " is in use by another program");
}

// The descriptors of this process that hold a pseudo-terminal master.
std::vector<int> open_masters() {
    std::vector<int> fds;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const fs::path target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.filename() == "ptmx") fds.push_back(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

TEST(TermiosPort, ALineThatOnlyReportsAHangUpIsLetGoWithoutSpinning) {
    // Opened as /dev/ptmx the port holds a pseudo-terminal master. Once its
    // slave has been opened and closed, the master reports a hang-up with
    // nothing to read for as long as it stays open.
    const std::vector<int> before = open_masters();
    std::string error;
    auto port = termios_port::open("/dev/ptmx", short_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    std::vector<int> held;
    for (int fd : open_masters())
        if (std::find(before.begin(), before.end(), fd) == before.end()) held.push_back(fd);
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(::grantpt(held[0]), 0);
    ASSERT_EQ(::unlockpt(held[0]), 0);
    char name[128] = {};
    ASSERT_EQ(::ptsname_r(held[0], name, sizeof name), 0);
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ::close(slave);

    const double wall_start = now_seconds(CLOCK_MONOTONIC);
    const double cpu_start = now_seconds(CLOCK_PROCESS_CPUTIME_ID);
    uint8_t c = 0;
    EXPECT_FALSE(port->receive_char(c));
    const double wall = now_seconds(CLOCK_MONOTONIC) - wall_start;
    const double cpu = now_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    EXPECT_GE(wall, 0.020 * 0.95);
    EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " s over " << wall << " s";
}

// A monitor on the pty's master, on a thread of its own: echoes each
// character (the first `echoes` of each command; -1 all), and after the CR
// sends the reply the test names for that command, each character `gap`
// apart, at the line's pace or slower.
class pty_monitor {
public:
    explicit pty_monitor(int master) : master_(master), thread_([this] { run(); }) {}
    ~pty_monitor() {
        stop_ = true;
        thread_.join();
    }
    pty_monitor(const pty_monitor&) = delete;
    pty_monitor& operator=(const pty_monitor&) = delete;

    // The next command's reply, echoes and pace.
    void next(std::string reply, int echoes = -1, std::chrono::microseconds gap = std::chrono::microseconds(1042)) {
        const std::lock_guard<std::mutex> lock(m_);
        reply_ = std::move(reply);
        echoes_ = echoes;
        gap_ = gap;
    }

private:
    void put(uint8_t c) {
        for (int tries = 0; tries < 1000 && ::write(master_, &c, 1) != 1; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void run() {
        int echoed = 0;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) != 1) continue;
            uint8_t c = 0;
            if (::read(master_, &c, 1) != 1) continue;
            std::string reply;
            std::chrono::microseconds gap{};
            int echoes = 0;
            {
                const std::lock_guard<std::mutex> lock(m_);
                reply = reply_;
                gap = gap_;
                echoes = echoes_;
            }
            if (echoes < 0 || echoed < echoes) put(c);
            ++echoed;
            if (c != '\r') continue;
            echoed = 0;
            for (unsigned char r : reply) {
                std::this_thread::sleep_for(gap);
                put(r);
            }
        }
    }

    int master_;
    std::mutex m_;
    std::string reply_ = "?";
    int echoes_ = -1;
    std::chrono::microseconds gap_{1042};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct recorded_messages final : link_messages {
    std::vector<std::string> shown;
    void display_err_msg(const char* msg) override { shown.emplace_back(msg); }
};

// The reply of a command letter is taken in one read once its remembered
// length has had the time to come; a reply shorter, longer or slower than
// the one remembered is still taken whole, in step, and the next one too.
TEST_F(TermiosPortOnPty, RepliesShorterLongerOrSlowerThanRememberedAreTakenWhole) {
    using std::chrono::microseconds;
    const struct {
        const char* name;
        std::string reply;
        microseconds gap;
        std::string text;  // as stored
    } cases[] = {
        {"as remembered", "12ab\r\n?", microseconds(1042), "12ab?"},
        {"shorter", "?", microseconds(1042), "?"},
        {"longer", "0123456789abcdef0123\r\n?", microseconds(1042), "0123456789abcdef0123?"},
        {"slower", "12ab\r\n?", microseconds(4000), "12ab?"},
        {"at once", "12ab\r\n?", microseconds(0), "12ab?"},
    };
    port_settings deadlines = short_deadlines;
    deadlines.rx_timeout_ms = 200;  // long against the slow case's gaps
    deadlines.tx_timeout_ms = 200;
    std::string error;
    port.reset();
    port = termios_port::open(line.slave_path, deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    pty_monitor monitor(line.master);
    recorded_messages messages;
    serial_link link(*port, messages);
    for (const auto& c : cases) {
        // Remembered: the length of the reply before.
        monitor.next("12ab\r\n?");
        ASSERT_TRUE(exchange(link, "a0100\r", line_breaks::dropped).ok()) << c.name;
        monitor.next(c.reply, -1, c.gap);
        const exchange_reply r = exchange(link, "a0100\r", line_breaks::dropped);
        EXPECT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
    }
    EXPECT_EQ(messages.shown, std::vector<std::string>{});
}

// A device that stops echoing in the middle of a command: the missing
// echoes and the reply's time-out are shown, and the next command is in
// step again.
TEST_F(TermiosPortOnPty, ADeviceThatStopsEchoingMidCommandIsToldAndTheNextCommandIsInStep) {
    pty_monitor monitor(line.master);
    recorded_messages messages;
    serial_link link(*port, messages);
    monitor.next("12ab\r\n?");
    ASSERT_TRUE(exchange(link, "a0100\r", line_breaks::dropped).ok());
    monitor.next("", 3);  // "a01" echoed, then nothing
    const exchange_reply cut = exchange(link, "a0100\r", line_breaks::dropped);
    EXPECT_FALSE(cut.echoed);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Echo missing or wrong: putscom",
                                                        "Getccom returned FALSE value: getscom, part 1"}));
    monitor.next("5678\r\n?");
    const exchange_reply back = exchange(link, "a0102\r", line_breaks::dropped);
    EXPECT_TRUE(back.ok());
    EXPECT_EQ(back.text, "5678?");
}

}  // namespace
}  // namespace dorvan
