#include "serial/network_port.h"

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "serial/port_deadline.h"
#include "serial/port_event_report.h"

namespace dorvan {

namespace {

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
                                                 std::string& error, const tcp_resolver& resolver) {
    std::unique_ptr<network_port> port(new network_port(target, settings));
    std::string why;
    // The name lookup and the connection share the one connect deadline.
    const steady_time deadline = after_ms(settings.connect_timeout_ms);
    if (!resolve_tcp_by(resolver ? resolver : tcp_resolver(resolve_tcp), target.host, target.port, deadline,
                        port->addresses_, why) ||
        !port->connect_by(deadline, why)) {
        if (why == "no answer in time")
            why = "no answer within " + std::to_string(settings.connect_timeout_ms) + " ms";
        error = "cannot connect to " + target.text + ": " + why;
        return nullptr;
    }
    const steady_time window = after_ms(refusal_window_ms);
    // A server that talks this much is not turning the client down.
    while (port->received_.pending() < receive_limit) {
        const io_result r = port->pump(window);
        if (r == io_result::timed_out) break;
        if (r == io_result::closed) {
            error = "cannot connect to " + target.text + ": " + port->closed_cause();
            return nullptr;
        }
    }
    port->note_line_answers();
    return port;
}

void network_port::note_line_answers() {
    if (!telnet_) return;
    const std::string notice = line_slot_notice(line_confirmed(codec_));
    // Told once for each time it changes, not at every reconnection.
    if (notice != told_) notice_ = told_ = notice;
}

std::string network_port::take_notice() { return std::exchange(notice_, std::string()); }

io_result network_port::await_line_answers(steady_time deadline) {
    while (line_confirmed(codec_).state == line_confirmation::unconfirmed && received_.room() > 0) {
        const io_result r = pump(deadline);
        if (r != io_result::done) return r;
    }
    return io_result::done;
}

std::string network_port::closed_cause() const {
    const std::string text = said(received_.bytes.substr(received_.taken));
    return "the server closed the connection" + (text.empty() ? std::string() : " (\"" + text + "\")");
}

bool network_port::connect_by(steady_time deadline, std::string& error) {
    const int fd = connect_tcp(addresses_, deadline, error);
    if (fd < 0) return false;
    fd_ = fd;
    received_.clear();
    if (telnet_ && write_all(fd_, codec_.opening(), deadline) != io_result::done) {
        // A server that turns the client down may have said why before it
        // closed: its words, where they came, are the cause.
        const steady_time window = std::min(deadline, after_ms(refusal_window_ms));
        while (received_.pending() < receive_limit && pump(window) == io_result::done) {
        }
        error = closed_cause();
        drop();
        return false;
    }
    if (ever_connected_) {
        // The opened line is told once the server has had a moment to
        // answer; at the first open the refusal window gives it that.
        if (telnet_ && await_line_answers(std::min(deadline, after_ms(refusal_window_ms))) == io_result::closed) {
            error = "the server closed the connection";
            // What a server that turned the client down said is not the
            // device's.
            received_.clear();
            drop();
            return false;
        }
        note_line_answers();
        report(port_event_kind::reopened);
    }
    ever_connected_ = true;
    return true;
}

void network_port::drop() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ack_owed_ = false;
}

void network_port::lose() {
    if (fd_ < 0) return;
    drop();
    report(port_event_kind::lost, "the server closed the connection");
}

void network_port::report(port_event_kind kind, const std::string& detail) {
    // A raw TCP port sets nothing of the line; neither asks for low latency.
    // An rfc2217 port tells the line as the server answered it.
    line_as_answered answered;
    if (telnet_) {
        const confirmed_line line = line_confirmed(codec_);
        answered = {line.known, line.baud, line.data_bits, line.parity, line.stop_bits};
    }
    report_port_event(observer_, kind, url_, settings_, telnet_, low_latency_state::not_asked, detail,
                      telnet_ ? &answered : nullptr);
}

void network_port::set_observer(link_observer* observer) {
    observer_ = observer;
    if (fd_ >= 0) report(port_event_kind::opened);
}

void network_port::acknowledge_before_waiting() {
    if (!ack_owed_) return;
    ack_owed_ = false;
    acknowledge_now(fd_);
}

io_result network_port::pump(steady_time deadline, size_t max_raw) {
    acknowledge_before_waiting();
    wire_.clear();
    const io_result r = read_some(fd_, wire_, std::min(max_raw, received_.room()), deadline);
    if (r != io_result::done) return r;
    ack_owed_ = true;
    return absorb(wire_);
}

io_result network_port::pump_waiting(size_t max_raw) {
    wire_.clear();
    const io_result r = read_waiting(fd_, wire_, std::min(max_raw, received_.room()));
    if (r != io_result::done) return r;
    ack_owed_ = true;
    return absorb(wire_);
}

io_result network_port::absorb(const std::string& raw) {
    const std::string reply = received_.absorb(raw, telnet_ ? &codec_ : nullptr);
    // Answers to the server's requests are a few bytes; a server that does
    // not take them now is not waited on.
    if (!reply.empty() && write_all(fd_, reply, port_clock().now()) == io_result::closed) return io_result::closed;
    return io_result::done;
}

void network_port::program_line() {
    may_reconnect_ = true;
    if (!telnet_ || fd_ < 0) return;  // a new connection sends the settings first
    if (write_all(fd_, codec_.line_settings(), after_ms(settings_.tx_timeout_ms)) == io_result::closed) lose();
}

bool network_port::send_char(uint8_t c) {
    const steady_time deadline = after_ms(settings_.tx_timeout_ms);
    if (fd_ < 0) {
        const bool may = may_reconnect_;
        may_reconnect_ = false;
        std::string why;
        if (!may) {
            port_sleep_until(deadline, hook_);
            return false;
        }
        if (!connect_by(deadline, why)) {
            // The exchange reports the failure in its own words; the trace
            // is told the cause.
            if (why == "no answer in time") why = "no answer within " + std::to_string(settings_.tx_timeout_ms) + " ms";
            report(port_event_kind::refused, why);
            port_sleep_until(deadline, hook_);
            return false;
        }
    }
    const std::string bytes = telnet_ ? codec_.encode(c) : std::string(1, static_cast<char>(c));
    switch (write_all(fd_, bytes, deadline)) {
        case io_result::done:
            ack_owed_ = false;  // the character's segment carries it
            return true;
        case io_result::timed_out: return false;
        case io_result::closed: break;
    }
    lose();
    port_sleep_until(deadline, hook_);
    return false;
}

bool network_port::receive_char(uint8_t& c) { return receive_char_by(c, steady_time::max()); }

bool network_port::receive_char_by(uint8_t& c, steady_time limit) {
    const steady_time deadline = std::min(limit, after_ms(settings_.rx_timeout_ms));
    for (;;) {
        if (received_.take(c)) return true;
        if (fd_ < 0) {
            port_sleep_until(deadline, hook_);
            return false;
        }
        const io_result r = pump_with_hook(deadline);
        if (r == io_result::timed_out) return false;
        if (r == io_result::closed) lose();
    }
}

io_result network_port::pump_with_hook(steady_time deadline) {
    const steady_time alone_until = port_clock().now() + port_alone_for;
    for (;;) {
        run_if_due(hook_);
        // A stop ends the wait at once, as its time-out would.
        if (stop_requested(hook_)) return io_result::timed_out;
        steady_time wake = first_wake(hook_, deadline);
        const bool alone = port_clock().now() < alone_until;
        if (alone) wake = std::min(wake, alone_until);
        acknowledge_before_waiting();
        wire_.clear();
        bool watched = false;
        io_result r = read_some(fd_, wire_, received_.room(), wake, alone ? -1 : watch_fd_of(hook_), &watched);
        if (r == io_result::done) {
            ack_owed_ = true;
            r = absorb(wire_);
        }
        if (watched) {
            hook_->on_watch();
            if (r == io_result::timed_out) continue;
        }
        if (r != io_result::timed_out || wake >= deadline) return r;
    }
}

void network_port::await_chars(size_t count, steady_time until) {
    if (fd_ < 0) return;
    // Called just after the last character went out: what its echo and the
    // reply bring cannot be here yet, only in what was read ahead.
    if (received_.pending() >= count) return;
    // Asleep: what the server forwards arrives at the line's pace.
    port_sleep_until(until, hook_);
    if (fd_ >= 0 && pump_waiting(SIZE_MAX) == io_result::closed) lose();
}

discarded_input network_port::discard_pending(int max_chars) {
    may_reconnect_ = true;  // a new exchange begins
    discarded_input thrown;
    const size_t limit = max_chars > 0 ? static_cast<size_t>(max_chars) : 0;
    // A server that never stops sending is left after this long, as a
    // character that never comes is.
    const steady_time deadline = after_ms(settings_.rx_timeout_ms);
    for (bool came = false;;) {
        came = came || received_.pending() > 0;
        received_.discard(limit - static_cast<size_t>(thrown.count), thrown);
        if (thrown.count >= limit || fd_ < 0) break;
        // Never more off the wire than is still to go: each byte read is at
        // most one data byte, so nothing is read that would have to stay.
        const size_t left = limit - static_cast<size_t>(thrown.count);
        // Nothing waiting at first: quiet. After stale input: quiet once
        // nothing more comes for the gap.
        const io_result r =
            came ? pump(std::min(after_ms(discard_quiet_ms), deadline), left) : pump_waiting(left);
        if (r == io_result::closed) lose();
        if (r != io_result::done) break;
        came = true;
    }
    received_.room();  // lets go of what went
    return thrown;
}

}  // namespace dorvan
