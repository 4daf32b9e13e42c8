#pragma once
// The real serial port: a termios device opened by path (/dev/ttyUSB0,
// /dev/ttyS0, a pseudo-terminal).
//
// Line: raw, 9600 baud, 8N1, CREAD, CLOCAL, no hardware or software flow
// control, RTS asserted and DTR cleared where the device has modem lines.
// The port is taken for this process alone (TIOCEXCL and flock), so a second
// console on it fails with a clear message.
//
// Every wait is poll() with a deadline. When the device goes away (EIO,
// POLLHUP, unplugged adapter) the primitives fail after their deadline, as a
// time-out does, and each later call tries to reopen the same path with the
// same settings, so the exchanges resume by themselves once it is back.
#include <memory>
#include <string>
#include <utility>

#include "serial/serial_port.h"

namespace dorvan {

struct port_settings {
    int rx_timeout_ms = 500;   // one character; long against 1.04 ms
    int tx_timeout_ms = 500;   // transmitter wait
};

class termios_port final : public serial_port {
public:
    // Opens and takes the device. Null with a one-line reason naming the
    // device in `error` when it cannot be opened or is in use.
    static std::unique_ptr<termios_port> open(const std::string& path, const port_settings& settings,
                                              std::string& error);
    ~termios_port() override;

    void program_line() override;
    bool send_char(uint8_t c) override;
    bool receive_char(uint8_t& c) override;
    void discard_pending(int max_chars) override;

    const std::string& path() const { return path_; }

private:
    termios_port(std::string path, const port_settings& settings) : path_(std::move(path)), settings_(settings) {}
    std::string path_;
    port_settings settings_;
    int fd_ = -1;               // -1 while the device is away
    bool modem_lines_ = true;   // false once the device showed it has none (a pty)

    bool attach(std::string& error);
    void detach();
    bool ensure_attached();
    bool apply_line(std::string& error);
    bool set_modem_lines(std::string& error);
};

}  // namespace dorvan
