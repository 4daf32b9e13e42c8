#pragma once
// The real serial port: a termios device opened by path (/dev/ttyUSB0,
// /dev/ttyS0, a pseudo-terminal).
//
// Line: raw, 9600 baud, 8N1, CREAD, CLOCAL, no hardware or software flow
// control, RTS asserted and DTR cleared where the device has modem lines.
// The port is taken for this process alone (TIOCEXCL and flock), so a second
// console on it fails with a clear message; the exclusive flag is cleared
// again before every close (exclusive_hold.h). A device that is the
// console's own terminal is refused.
//
// Low latency (low_latency.h) is asked for at the open and at every reopen;
// low_latency() tells whether the driver granted it the last time.
//
// Received bytes are read into a small buffer of the port's own, as many as
// have come, and handed out one at a time; a discard empties it first.
//
// Every wait is poll() with a deadline, woken early for the wait hook's
// work when it falls due first (serial_port.h). When the device goes away (EIO,
// POLLHUP, unplugged adapter) the primitives fail after their deadline, as a
// time-out does, and each later call tries to reopen the same path with the
// same settings, so the exchanges resume by themselves once it is back.
#include <memory>
#include <string>
#include <utility>

#include "serial/low_latency.h"
#include "serial/port_settings.h"
#include "serial/serial_port.h"

namespace dorvan {

class termios_port final : public serial_port {
public:
    // Opens and takes the device. Null with a one-line reason naming the
    // device in `error` when it cannot be opened, is in use or is the
    // console's own terminal. `driver` reaches the low-latency setting.
    static std::unique_ptr<termios_port> open(const std::string& path, const port_settings& settings,
                                              std::string& error,
                                              serial_info_ioctl& driver = kernel_serial_info());
    ~termios_port() override;

    void program_line() override;
    bool send_char(uint8_t c) override;
    bool receive_char(uint8_t& c) override;
    bool receive_char_by(uint8_t& c, std::chrono::steady_clock::time_point limit) override;
    discarded_input discard_pending(int max_chars) override;
    void await_chars(size_t count, std::chrono::steady_clock::time_point until) override;
    void set_observer(link_observer* observer) override;
    void set_wait_hook(wait_hook* hook) override { hook_ = hook; }

    const std::string& path() const { return path_; }
    // Whether the driver took ASYNC_LOW_LATENCY at the last (re)open.
    bool low_latency() const { return low_latency_; }

private:
    termios_port(std::string path, const port_settings& settings, serial_info_ioctl& driver)
        : path_(std::move(path)), settings_(settings), driver_(&driver) {}
    std::string path_;
    port_settings settings_;
    serial_info_ioctl* driver_;
    int fd_ = -1;               // -1 while the device is away
    bool modem_lines_ = true;   // false once the device showed it has none (a pty)
    bool low_latency_ = false;
    link_observer* observer_ = nullptr;
    wait_hook* hook_ = nullptr;
    bool ever_attached_ = false;
    // Received and not yet taken: one read takes what has come, up to a
    // reply and its echo, so the characters after it cost no wait each.
    static constexpr size_t held_max = 64;
    uint8_t held_[held_max] = {};
    size_t held_pos_ = 0;
    size_t held_len_ = 0;

    bool attach(std::string& error);
    void detach();
    // The device went away: detaches and tells the observer why.
    void lose(const std::string& why);
    void report(port_event_kind kind, const std::string& detail = {});
    bool ensure_attached();
    bool apply_line(std::string& error);
    bool set_modem_lines(std::string& error);
    size_t held() const { return held_len_ - held_pos_; }
    // Reads what is waiting now into held_, never waiting.
    void take_waiting();
};

}  // namespace dorvan
