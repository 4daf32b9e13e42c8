#include "serial/network_port.h"

#include <unistd.h>

#include <thread>

#include "serial/port_event_report.h"

namespace dorvan {

namespace {

using steady = std::chrono::steady_clock;

steady_time after_ms(int ms) { return steady::now() + std::chrono::milliseconds(ms); }

// A failing call still takes its whole deadline, as a time-out does, so a
// caller that retries at once sleeps instead of spinning; the wait hook's
// work is run on the way.
void sleep_until(steady_time deadline, wait_hook* hook) { wait_until(hook, deadline); }

// Enough reads to empty what a server has sent between two commands.
constexpr int discard_reads = 16;

// A server that turns a client down (ser2net: "Port already in use") says
// so and closes at once; this long is watched for that at the open.
constexpr int refusal_window_ms = 100;

// What a server said before it closed, as one short line.
std::string said(const std::string& bytes) {
    std::string line;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') c = ' ';
        if (c >= ' ' && c < 0x7f && line.size() < 60) line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

network_port::network_port(const port_target& target, const port_settings& settings)
    : url_(target.text), telnet_(target.kind == port_kind::rfc2217), settings_(settings) {}

network_port::~network_port() { drop(); }

std::unique_ptr<network_port> network_port::open(const port_target& target, const port_settings& settings,
                                                 std::string& error) {
    std::unique_ptr<network_port> port(new network_port(target, settings));
    std::string why;
    if (!resolve_tcp(target.host, target.port, port->addresses_, why) ||
        !port->connect_by(after_ms(settings.connect_timeout_ms), why)) {
        if (why == "no answer in time")
            why = "no answer within " + std::to_string(settings.connect_timeout_ms) + " ms";
        error = "cannot connect to " + target.text + ": " + why;
        return nullptr;
    }
    const steady_time window = after_ms(refusal_window_ms);
    for (;;) {
        const io_result r = port->pump(window);
        if (r == io_result::timed_out) break;
        if (r == io_result::closed) {
            const std::string text = said(port->received_);
            error = "cannot connect to " + target.text + ": the server closed the connection" +
                    (text.empty() ? "" : " (\"" + text + "\")");
            return nullptr;
        }
    }
    return port;
}

bool network_port::connect_by(steady_time deadline, std::string& error) {
    const int fd = connect_tcp(addresses_, deadline, error);
    if (fd < 0) return false;
    fd_ = fd;
    received_.clear();
    taken_ = 0;
    if (telnet_ && write_all(fd_, codec_.opening(), deadline) != io_result::done) {
        error = "the server closed the connection";
        drop();
        return false;
    }
    if (ever_connected_) report(port_event_kind::reopened);
    ever_connected_ = true;
    return true;
}

void network_port::drop() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

void network_port::lose() {
    if (fd_ < 0) return;
    drop();
    report(port_event_kind::lost, "the server closed the connection");
}

void network_port::report(port_event_kind kind, const std::string& detail) {
    report_port_event(observer_, kind, url_, settings_, false, detail);
}

void network_port::set_observer(link_observer* observer) {
    observer_ = observer;
    if (fd_ >= 0) report(port_event_kind::opened);
}

io_result network_port::pump(steady_time deadline) {
    std::string raw;
    const io_result r = read_some(fd_, raw, deadline);
    if (r != io_result::done) return r;
    if (!telnet_) {
        received_ += raw;
        return r;
    }
    std::string reply;
    codec_.decode(raw, received_, reply);
    // Answers to the server's requests are a few bytes; a server that does
    // not take them now is not waited on.
    if (!reply.empty() && write_all(fd_, reply, steady::now()) == io_result::closed) return io_result::closed;
    return r;
}

bool network_port::take_byte(uint8_t& c) {
    if (taken_ >= received_.size()) return false;
    c = static_cast<uint8_t>(received_[taken_++]);
    if (taken_ == received_.size()) {
        received_.clear();
        taken_ = 0;
    }
    return true;
}

void network_port::program_line() {
    may_reconnect_ = true;
    if (!telnet_ || fd_ < 0) return;  // a new connection sends the settings first
    if (write_all(fd_, codec_.line_settings(), after_ms(settings_.tx_timeout_ms)) == io_result::closed) lose();
}

bool network_port::send_char(uint8_t c) {
    const steady_time deadline = after_ms(settings_.tx_timeout_ms);
    if (fd_ < 0) {
        std::string ignored;  // the exchange reports the failure in its own words
        const bool may = may_reconnect_;
        may_reconnect_ = false;
        if (!may || !connect_by(deadline, ignored)) {
            sleep_until(deadline, hook_);
            return false;
        }
    }
    const std::string bytes = telnet_ ? codec_.encode(c) : std::string(1, static_cast<char>(c));
    switch (write_all(fd_, bytes, deadline)) {
        case io_result::done: return true;
        case io_result::timed_out: return false;
        case io_result::closed: break;
    }
    lose();
    sleep_until(deadline, hook_);
    return false;
}

bool network_port::receive_char(uint8_t& c) {
    const steady_time deadline = after_ms(settings_.rx_timeout_ms);
    for (;;) {
        if (take_byte(c)) return true;
        if (fd_ < 0) {
            sleep_until(deadline, hook_);
            return false;
        }
        const io_result r = pump_with_hook(deadline);
        if (r == io_result::timed_out) return false;
        if (r == io_result::closed) lose();
    }
}

io_result network_port::pump_with_hook(steady_time deadline) {
    for (;;) {
        run_if_due(hook_);
        const steady_time wake = first_wake(hook_, deadline);
        const io_result r = pump(wake);
        if (r != io_result::timed_out || wake >= deadline) return r;
    }
}

void network_port::discard_pending(int max_chars) {
    may_reconnect_ = true;  // a new exchange begins
    for (int i = 0; fd_ >= 0 && i < discard_reads; ++i) {
        const io_result r = pump(steady::now());
        if (r == io_result::closed) lose();
        if (r != io_result::done) break;
    }
    uint8_t c = 0;
    for (int i = 0; i < max_chars && take_byte(c); ++i) {
    }
}

}  // namespace dorvan
