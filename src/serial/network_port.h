#pragma once
// A serial port on a serial device server, reached over TCP:
//   socket://HOST:PORT   the device's bytes as they are; the line settings
//                        are the server's
//   rfc2217://HOST:PORT  telnet with the COM port control option: the line
//                        is set up as a local port's (telnet_codec.h) and
//                        the telnet layer is taken out of what comes in
//
// The host is resolved once, at open; the lookup and the first connection
// (to each of the name's addresses in turn, tcp_connection.h) share
// connect_timeout_ms; a server that refuses or cannot be reached, or that
// closes the new connection within its first 100 ms (ser2net does so,
// saying "Port already in use", when another client has the device), makes
// open() fail with a line naming the URL.
//
// A connection that drops later is handled as an unplugged adapter is: each
// primitive fails after its own deadline, asleep, and polling resumes once
// the server is back. One reconnection is tried per exchange, within the
// deadline of a send: the exchange discards stale input before each command,
// and the first send after that discard (or after programming the line, or
// the open) may try; later sends of the same command fail without trying, so
// a server that takes connections and drops them at once costs one
// connection per exchange, not one per character. Bytes that came before
// the drop are still delivered.
//
// An rfc2217 server's answers to the line settings are watched: the trace's
// opened and reopened lines say what it confirmed (line_confirmed), and when
// it refuses the option or sets another line, take_notice() says so once.
//
// Whatever a server sends, every call ends by its deadline: the open's
// window, each receive and the discard (within the receive time-out) stop
// reading when their time is up, however much is still coming. What is
// held is bounded (receive_buffer.h, telnet_codec.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/port_settings.h"
#include "serial/port_url.h"
#include "serial/receive_buffer.h"
#include "serial/serial_port.h"
#include "serial/tcp_connection.h"
#include "serial/telnet_codec.h"

namespace dorvan {

class network_port final : public serial_port {
public:
    // `target` is a socket or rfc2217 URL (port_url.h). Null with a one-line
    // reason naming the URL in `error`. The name is looked up by `resolver`
    // (empty: the system's), within the connect time-out.
    static std::unique_ptr<network_port> open(const port_target& target, const port_settings& settings,
                                              std::string& error, const tcp_resolver& resolver = {});
    ~network_port() override;
    network_port(const network_port&) = delete;
    network_port& operator=(const network_port&) = delete;

    // rfc2217: the line settings again. socket: nothing (the server's).
    void program_line() override;
    bool send_char(uint8_t c) override;
    bool receive_char(uint8_t& c) override;
    bool receive_char_by(uint8_t& c, std::chrono::steady_clock::time_point limit) override;
    discarded_input discard_pending(int max_chars) override;
    void await_chars(size_t count, std::chrono::steady_clock::time_point until) override;
    void set_observer(link_observer* observer) override;
    void set_wait_hook(wait_hook* hook) override { hook_ = hook; }
    // rfc2217: that the server refused to set the line, or set another one,
    // once each time that changes.
    std::string take_notice() override;

    const std::string& url() const { return url_; }
    bool connected() const { return fd_ >= 0; }
    // The telnet state of an rfc2217 port (what the server agreed to and
    // answered on the current connection); null for a socket port.
    const rfc2217_codec* telnet() const { return telnet_ ? &codec_ : nullptr; }

private:
    network_port(const port_target& target, const port_settings& settings);

    bool connect_by(steady_time deadline, std::string& error);
    void drop();
    // The connection went down while in use: drops it and tells the observer.
    void lose();
    void report(port_event_kind kind, const std::string& detail = {});
    // Reads what comes until the server has answered the line settings (or
    // refused them), by the deadline; closed when the server closed the connection.
    io_result await_line_answers(steady_time deadline);
    // Keeps a notice for the operator when the line's answer changed.
    void note_line_answers();
    // Reads into the received bytes what comes by the deadline, or only what
    // is waiting now (at most max_raw bytes off the wire); never more than
    // the receive buffer has room for.
    io_result pump(steady_time deadline, size_t max_raw = SIZE_MAX);
    // "the server closed the connection", with what it said before, if anything.
    std::string closed_cause() const;
    io_result pump_waiting(size_t max_raw);
    // Bytes off the wire into the received bytes, the server's requests
    // answered.
    io_result absorb(const std::string& raw);
    // pump() that wakes on the way for the wait hook's work (serial_port.h).
    io_result pump_with_hook(steady_time deadline);
    // What was read is acknowledged at once before a wait for more; a
    // character sent right after a read carries the acknowledgement instead
    // (tcp_connection.h, acknowledge_now).
    void acknowledge_before_waiting();

    std::string url_;
    bool telnet_;
    port_settings settings_;
    std::vector<tcp_address> addresses_;
    int fd_ = -1;             // -1 while the connection is down
    bool may_reconnect_ = true;  // a try left for the current exchange
    rfc2217_codec codec_;
    receive_buffer received_;  // the device's bytes, not yet taken
    std::string wire_;         // the last read off the wire; kept, so a flood allocates nothing
    bool ack_owed_ = false;    // read since the last send, not yet acknowledged at once
    link_observer* observer_ = nullptr;
    wait_hook* hook_ = nullptr;  // woken for while a character is waited on
    bool ever_connected_ = false;
    std::string notice_;  // not yet taken
    std::string told_;    // the last notice kept
};

}  // namespace dorvan
