#include "serial/termios_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "serial/exclusive_hold.h"
#include "serial/own_terminal.h"
#include "serial/port_deadline.h"
#include "serial/port_event_report.h"

namespace dorvan {

namespace {

using steady = std::chrono::steady_clock;

std::string reason(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string in_use(const std::string& path) {
    return "serial port " + path + " is in use by another program";
}

std::string own_terminal(const std::string& path) {
    return "cannot use serial port " + path + ": it is this console's own terminal";
}

// Some drivers report themselves ready and then refuse the byte; a short
// pause keeps that from turning a wait into a spin.
void back_off() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

enum class wait_result { ready, timed_out, gone };

// Waits for `events` on fd until the deadline, running the hook's work on
// the way as it falls due. For reading, bytes that are still there count
// before a hang-up, so they are taken first; for writing, a hang-up or
// error is the end of the device.
// A stop the hook asks for ends the wait at once, as a time-out.
// `now` is the moment the wait begins.
wait_result wait_for(int fd, short events, steady::time_point deadline, wait_hook* hook, steady::time_point now) {
    const steady::time_point alone_until = now + port_alone_for;
    for (bool first = true;; first = false) {
        run_if_due(hook);
        if (stop_requested(hook)) return wait_result::timed_out;
        if (!first) now = steady::now();
        steady::time_point wake = first_wake(hook, deadline);
        const bool alone = now < alone_until;
        if (alone) wake = std::min(wake, alone_until);
        pollfd p[2] = {{fd, events, 0}, {alone ? -1 : watch_fd_of(hook), POLLIN, 0}};
        const int n = ::poll(p, p[1].fd >= 0 ? 2 : 1, ms_between(now, wake));
        if (n < 0) {
            if (errno == EINTR) continue;
            return wait_result::gone;
        }
        if (p[1].fd >= 0 && p[1].revents == 0) hook->watched_quiet();
        if (n == 0) {
            if (steady::now() >= deadline) return wait_result::timed_out;
            continue;
        }
        if (p[1].fd >= 0 && p[1].revents != 0) {
            hook->on_watch();
            if (p[0].revents == 0) continue;
        }
        if ((events & POLLIN) && (p[0].revents & POLLIN)) return wait_result::ready;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return wait_result::gone;
        if (p[0].revents & events) return wait_result::ready;
        back_off();
    }
}

}  // namespace

std::unique_ptr<termios_port> termios_port::open(const std::string& path, const port_settings& settings,
                                                 std::string& error, serial_info_ioctl& driver) {
    std::unique_ptr<termios_port> port(new termios_port(path, settings, driver));
    if (!port->attach(error)) return nullptr;
    return port;
}

termios_port::~termios_port() { detach(); }

bool termios_port::attach(std::string& error) {
    // The operator's own terminal is refused before it is even opened; the
    // opened device is checked again, in case the path changed in between.
    const std::vector<dev_t> own = own_terminal_devices();
    struct stat st{};
    if (::stat(path_.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && is_own_terminal(st.st_rdev, own)) {
        error = own_terminal(path_);
        return false;
    }
    // O_NONBLOCK: neither the open nor any later read or write may hang on
    // a missing carrier or a full queue; every wait is a poll with a deadline.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        error = err == EBUSY ? in_use(path_) : "cannot open serial port " + path_ + ": " + reason(err);
        return false;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        error = "cannot open serial port " + path_ + ": not a serial device";
        return false;
    }
    if (::fstat(fd, &st) == 0 && is_own_terminal(st.st_rdev, own)) {
        ::close(fd);
        error = own_terminal(path_);
        return false;
    }
    // The lock first: when another program has the port, its lines and
    // settings are left alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        error = err == EWOULDBLOCK ? in_use(path_) : "cannot lock serial port " + path_ + ": " + reason(err);
        return false;
    }
    if (const int err = exclusive_hold::take(fd); err != 0) {
        ::close(fd);
        error = "cannot take serial port " + path_ + ": " + reason(err);
        return false;
    }
    fd_ = fd;
    modem_lines_ = true;  // a device that comes back may be a different one
    // Asked for again at every reopen: an adapter plugged in anew has
    // forgotten it.
    low_latency_ = request_low_latency(fd_, *driver_);
    if (!apply_line(error)) {
        detach();
        return false;
    }
    if (ever_attached_) report(port_event_kind::reopened);
    ever_attached_ = true;
    return true;
}

void termios_port::report(port_event_kind kind, const std::string& detail) {
    report_port_event(observer_, kind, path_, settings_, true,
                      low_latency_ ? low_latency_state::granted : low_latency_state::refused, detail);
}

void termios_port::set_observer(link_observer* observer) {
    observer_ = observer;
    if (fd_ >= 0) report(port_event_kind::opened);
}

void termios_port::lose(const std::string& why) {
    if (fd_ < 0) return;
    detach();
    report(port_event_kind::lost, why);
}

void termios_port::detach() {
    if (fd_ < 0) return;
    // The exclusive flag stays with the device after the close; cleared
    // first, the next open (this console's, another user's) is not refused.
    exclusive_hold::give_back(fd_);
    ::close(fd_);  // also releases the lock
    fd_ = -1;
}

bool termios_port::ensure_attached() {
    if (fd_ >= 0) return true;
    std::string ignored;  // the exchange reports the failure in its own words
    return attach(ignored);
}

bool termios_port::set_modem_lines(std::string& error) {
    if (!modem_lines_) return true;
    // The kernel raises DTR (and RTS) at every open; DTR goes down at once.
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    if (::ioctl(fd_, TIOCMBIC, &dtr) == 0 && ::ioctl(fd_, TIOCMBIS, &rts) == 0) return true;
    const int err = errno;
    if (err == ENOTTY || err == EINVAL) {
        modem_lines_ = false;  // a pseudo-terminal: nothing to set, not a fault
        return true;
    }
    error = "cannot set the modem lines of serial port " + path_ + ": " + reason(err);
    return false;
}

bool termios_port::apply_line(std::string& error) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) {
        error = "cannot read the settings of serial port " + path_ + ": " + reason(errno);
        return false;
    }
    ::cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    t.c_cflag &= ~CMSPAR;
#endif
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // No hang-up on close: the lines stay as programmed (RTS on, DTR off)
    // when the console exits or reopens the port, so the PCU sees no change.
    t.c_cflag &= ~HUPCL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    // TCSANOW: waiting for output to drain first has no deadline.
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        error = "cannot set up serial port " + path_ + ": " + reason(errno);
        return false;
    }
    return set_modem_lines(error);
}

void termios_port::program_line() {
    if (fd_ < 0) {
        ensure_attached();  // a reopened port is programmed as it is opened
        return;
    }
    std::string why;
    if (!apply_line(why)) lose(why);
}

bool termios_port::send_char(uint8_t c) {
    // The clock is read only when the byte is not taken at once: a write
    // that succeeds has no deadline to keep.
    const auto deadline_from_now = [&] { return steady::now() + std::chrono::milliseconds(settings_.tx_timeout_ms); };
    if (!ensure_attached()) {
        sleep_until(deadline_from_now(), hook_);
        return false;
    }
    std::optional<steady::time_point> deadline;
    std::string why = "hang-up";
    for (bool waited = false;; waited = true) {
        const ssize_t n = ::write(fd_, &c, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {  // EIO: the device is gone
            why = reason(errno);
            break;
        }
        if (waited) back_off();  // reported room, then refused the byte
        // The output queue is full (or output is stopped): wait for room.
        const steady::time_point now = steady::now();
        if (!deadline) deadline = now + std::chrono::milliseconds(settings_.tx_timeout_ms);
        const wait_result w = wait_for(fd_, POLLOUT, *deadline, hook_, now);
        if (w == wait_result::timed_out) return false;
        if (w == wait_result::gone) break;
    }
    lose(why);
    sleep_until(deadline ? *deadline : deadline_from_now(), hook_);
    return false;
}

bool termios_port::receive_char(uint8_t& c) { return receive_char_by(c, steady::time_point::max()); }

bool termios_port::receive_char_by(uint8_t& c, steady::time_point limit) {
    if (held() > 0) {
        c = held_[held_pos_++];
        return true;
    }
    const steady::time_point began = steady::now();
    const steady::time_point deadline = std::min(limit, began + std::chrono::milliseconds(settings_.rx_timeout_ms));
    if (!ensure_attached()) {
        sleep_until(deadline, hook_);
        return false;
    }
    std::string why = "hang-up";
    for (bool first = true;; first = false) {
        // Poll first: with VMIN and VTIME 0 a read of a live line that has
        // nothing returns 0, so only a read after poll saw data tells a
        // hang-up (0 or EIO) apart.
        const wait_result w = wait_for(fd_, POLLIN, deadline, hook_, first ? began : steady::now());
        if (w == wait_result::timed_out) return false;
        if (w == wait_result::gone) break;
        held_pos_ = held_len_ = 0;
        const ssize_t n = ::read(fd_, held_, held_max);
        if (n > 0) {
            held_len_ = static_cast<size_t>(n);
            c = held_[held_pos_++];
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            back_off();
            continue;
        }
        if (n < 0) why = reason(errno);
        break;
    }
    lose(why);
    sleep_until(deadline, hook_);
    return false;
}

void termios_port::take_waiting() {
    if (fd_ < 0 || held_len_ == held_max) return;
    if (held_pos_ == held_len_) held_pos_ = held_len_ = 0;
    // One read, no poll first: with VMIN and VTIME 0 it returns at once,
    // and nothing (0) or an error is left to the next wait, which tells a
    // hang-up apart.
    const ssize_t n = ::read(fd_, held_ + held_len_, held_max - held_len_);
    if (n > 0) held_len_ += static_cast<size_t>(n);
}

void termios_port::await_chars(size_t count, steady::time_point until) {
    // Called just after the last character went out: what its echo and the
    // reply bring cannot be on the line yet, only in what was read ahead.
    if (held() >= count) return;
    // Asleep: the characters arrive at the line's pace, and one read after
    // takes them all.
    sleep_until(until, hook_);
    take_waiting();
}

discarded_input termios_port::discard_pending(int max_chars) {
    discarded_input thrown;
    const uint64_t limit_held = max_chars > 0 ? static_cast<uint64_t>(max_chars) : 0;
    // What was read and not taken goes first.
    const size_t from_held = static_cast<size_t>(std::min<uint64_t>(held(), limit_held));
    thrown.add(reinterpret_cast<const char*>(held_ + held_pos_), from_held);
    held_pos_ += from_held;
    if (!ensure_attached()) return thrown;
    // A line that never goes quiet (noise, a flood) is left after this long,
    // as a character that never comes is.
    const steady::time_point deadline = steady::now() + std::chrono::milliseconds(settings_.rx_timeout_ms);
    const uint64_t limit = max_chars > 0 ? static_cast<uint64_t>(max_chars) : 0;
    while (thrown.count < limit) {
        // Nothing waiting at first: quiet. After stale input: quiet once
        // nothing more comes for the gap.
        const steady::time_point now = steady::now();
        if (now >= deadline) break;
        const int wait_ms = thrown.count == 0 ? 0 : std::min(discard_quiet_ms, ms_until(deadline));
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, wait_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // quiet
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) lose("hang-up");
            break;
        }
        char buf[512];
        const uint64_t left = limit - thrown.count;
        const ssize_t r = ::read(fd_, buf, left < sizeof buf ? static_cast<size_t>(left) : sizeof buf);
        if (r > 0) {
            thrown.add(buf, static_cast<size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        lose(r < 0 ? reason(errno) : "hang-up");
        break;
    }
    return thrown;
}

}  // namespace dorvan
