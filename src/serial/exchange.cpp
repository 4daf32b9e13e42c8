#include "serial/exchange.h"

#include "serial/exchange_steps.h"
#include "text/ascii_case.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace dorvan {

namespace {

// The last position of rxbuff is never written, so a reply left without a
// terminator after a time-out still ends inside the buffer.
constexpr int16_t rx_store_limit = rxbuff_size - 1;

// No reply of the monitor comes near this; a line that streams characters
// without ever sending the prompt would otherwise hold the console for ever.
constexpr int max_reply_chars = 512;

// Whatever is waiting before a command is the late rest of an earlier reply
// (or a flood of noise), and goes: no count, the port bounds the time.
constexpr int stale_input_limit = std::numeric_limits<int>::max();

// A monitor may send a little after its prompt (a blank, CR LF) that
// arrives only once the next command has started; more than this before the
// first echo is no such tail.
constexpr int late_tail_limit = 8;

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// One character time at 9600 baud, 10 bits.
constexpr std::chrono::microseconds char_time{1042};

// When `count` characters sent back for the one just written have all
// arrived: the written character takes a character time to go out, each
// one back takes another, and `lag` covers the way there and back (a
// device server's, the device's own moment to answer), so that one read
// after the sleep finds them all.
std::chrono::steady_clock::time_point all_back_by(std::chrono::steady_clock::time_point written, size_t count,
                                                  std::chrono::steady_clock::duration lag) {
    return written + char_time * static_cast<int>(count + 1) + lag;
}

// The lag to allow: how much longer than two character times the
// command's echoes took (their median, so one late echo does not count),
// at least a sixteenth of a character time and at most two.
std::chrono::steady_clock::duration echo_lag(std::chrono::steady_clock::duration* lags, int count) {
    using dur = std::chrono::steady_clock::duration;
    dur lag = char_time / 16;
    if (count > 0) {
        std::nth_element(lags, lags + count / 2, lags + count);
        lag = std::max<dur>(lag, lags[count / 2]);
    }
    return std::min<dur>(lag, char_time * 2);
}

// An echo in step with the command: the character sent, in either case (a
// monitor may echo letters in upper case), or a line break for a line break.
bool echo_matches(int16_t echo, unsigned char sent) {
    const char e = static_cast<char>(echo);
    if (is_line_break(static_cast<char>(sent))) return is_line_break(e);
    return ascii_lower(e) == ascii_lower(static_cast<char>(sent));
}

using steady = std::chrono::steady_clock;

// Fills an exchange record for the link's observer as the exchange goes;
// without an observer it does nothing and reads no clock. The durations are
// the exchange's own: the time its messages are held on the screen is taken
// out of them.
struct recorder {
    exchange_record* rec = nullptr;
    link_observer* observer = nullptr;
    steady::time_point t0{};
    steady::time_point t_echoes{};
    steady::duration paused{};            // in messages so far
    steady::duration paused_in_echoes{};  // of that, before the last echo

    void start() {
        if (rec == nullptr) return;
        observer->on_exchange_started();
        rec->started = wall_clock::now();
        t0 = steady::now();
    }
    // Where the discard before the command keeps what it threw away.
    void discarded(discarded_input&& thrown) {
        if (rec == nullptr) return;
        rec->discarded = std::move(thrown.first);
        rec->discarded_count = thrown.count;
    }
    void skipped(int16_t c) {
        if (rec != nullptr) rec->skipped.push_back(static_cast<char>(c));
    }
    void echo(unsigned char sent, echo_state state, int16_t received) {
        if (rec == nullptr) return;
        rec->command.push_back(static_cast<char>(sent));
        rec->echoes.push_back({state, static_cast<uint8_t>(received)});
    }
    void not_sent(const char* rest) {
        if (rec == nullptr) return;
        for (; *rest != '\0'; ++rest) echo(static_cast<unsigned char>(*rest), echo_state::not_sent, 0);
    }
    void echoes_done() {
        if (rec == nullptr) return;
        t_echoes = steady::now();
        paused_in_echoes = paused;
        rec->echo_time = std::chrono::duration_cast<std::chrono::microseconds>(t_echoes - t0 - paused);
    }
    void received(char c) {
        if (rec != nullptr) rec->reply.push_back(c);
    }
    void reply_done() {
        if (rec == nullptr) return;
        const steady::duration in_reply = steady::now() - t_echoes - (paused - paused_in_echoes);
        rec->reply_time = std::chrono::duration_cast<std::chrono::microseconds>(in_reply);
    }
    void all_done() {
        if (rec == nullptr) return;
        rec->total_time = std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - t0 - paused);
    }
    // Shows a message of the exchange, its pause not counted.
    void show(link_messages& messages, const char* msg) {
        if (rec == nullptr) {
            messages.display_err_msg(msg);
            return;
        }
        const steady::time_point before = steady::now();
        messages.display_err_msg(msg);
        paused += steady::now() - before;
    }
};

// Before the echo of a command's first character, characters of the
// previous reply's tail may come: they are skipped, each within the receive
// time-out, until the echo comes. Returns the echo, or 0 with r no_echo.
int16_t skip_late_tail(serial_link& link, unsigned char first, int16_t echo, char_result& r, recorder& rec) {
    for (int skipped = 0; r == char_result::echoed && !echo_matches(echo, first); ++skipped) {
        char ch = 0;
        if (skipped == late_tail_limit) return echo;
        rec.skipped(echo);
        if (getccom(link, &ch) == 0) {
            r = char_result::no_echo;
            return 0;
        }
        echo = static_cast<int16_t>(static_cast<signed char>(ch));
    }
    return echo;
}

// Whether the exchange under way is to end now: its deadline has passed,
// or the program is ending.
bool out_of_time(serial_link& link) { return steady::now() >= link_buffers(link).deadline; }
bool stopping(serial_link& link) { return stop_requested(link.hook); }

}  // namespace

exchange_buffers& link_buffers(serial_link& link) { return link.buffers_; }

void init_uart(serial_link& link) { link.port.program_line(); }

void flushcom(serial_link& link) { link.port.discard_pending(2); }

namespace {

// putccom, with the pause of its message taken out of the exchange's times.
// With `then_reply` (the reply's length when known, after the last
// character), the echo and that much reply are awaited in one sleep.
int16_t put_char(serial_link& link, unsigned char c, char_result* result, recorder& rec, uint8_t then_reply = 0,
                 steady::duration lag = char_time / 16) {
    char_result how = char_result::echoed;
    int16_t echo = 0;
    char ch = 0;
    const bool sent = link.port.send_char(c);
    if (sent && then_reply > 0) {
        const size_t count = 1 + static_cast<size_t>(then_reply);
        link.port.await_chars(count, std::min(link_buffers(link).deadline, all_back_by(steady::now(), count, lag)));
    }
    if (!sent) {
        rec.show(link.messages, "Serial port not ready to send: putccom");
        how = char_result::not_sent;
    } else if (getccom(link, &ch) == 0) {
        how = char_result::no_echo;
    } else {
        echo = static_cast<int16_t>(static_cast<signed char>(ch));
    }
    if (result != nullptr) *result = how;
    return echo;
}

}  // namespace

int16_t putccom(serial_link& link, unsigned char c, char_result* result) {
    recorder none;
    return put_char(link, c, result, none);
}

namespace {

int16_t send_command(serial_link& link, recorder& rec) {
    // What the port has to tell (a device server's refusal of the line
    // settings) comes first, in the slot.
    if (const std::string notice = link.port.take_notice(); !notice.empty()) rec.show(link.messages, notice.c_str());
    // Characters of an earlier reply that came after its time-out would be
    // taken as this command's echoes and reply, out of step with the monitor.
    // After an exchange that ended at its prompt in step there are none (a
    // short tail after the prompt is skipped on the way to the first echo).
    exchange_buffers& b = link_buffers(link);
    if (!b.in_step) rec.discarded(link.port.discard_pending(stale_input_limit));
    rec.start();

    const char* tx = link_buffers(link).txbuff;
    int16_t out_of_step = 0;
    bool all_sent = true;
    // How much longer than two character times each echo took.
    steady::duration lags[txbuff_size];
    int lag_count = 0;
    steady::time_point sent_at{};
    bool echoed_before = false;
    for (int i = 0; i < txbuff_size && tx[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(tx[i]);
        // One look at the clock per character: the exchange's deadline, and
        // the echo of the character before, whose time ends here.
        const steady::time_point now = steady::now();
        if (echoed_before) lags[lag_count++] = now - sent_at - 2 * char_time;
        sent_at = now;
        // A stop goes on sending: each echo's wait ends at once, and the
        // monitor is never left with half a command.
        if (now >= b.deadline) {
            // The rest is not sent: the exchange is over; its collection
            // tells how.
            out_of_step = static_cast<int16_t>(out_of_step + std::strlen(tx + i));
            rec.not_sent(tx + i);
            all_sent = false;
            break;
        }
        char_result r = char_result::echoed;
        // After the last character the echo and the reply come back to
        // back: with the reply's length known, the port sleeps until they
        // have had the time to arrive and takes them in one read.
        const bool last = i + 1 == txbuff_size || tx[i + 1] == '\0';
        const uint8_t expected = last ? b.reply_length[static_cast<unsigned char>(tx[0]) & 0x7f] : 0;
        int16_t echo = put_char(link, c, &r, rec, expected, expected > 0 ? echo_lag(lags, lag_count) : char_time / 16);
        echoed_before = r == char_result::echoed;
        if (i == 0) echo = skip_late_tail(link, c, echo, r, rec);
        if (r == char_result::not_sent) {
            // A transmitter that does not drain will not take the rest
            // either; its message has been shown once, and the reply wait
            // that follows reports the exchange as failed.
            out_of_step = static_cast<int16_t>(out_of_step + std::strlen(tx + i));
            rec.not_sent(tx + i);
            all_sent = false;
            break;
        }
        const bool in_step = r == char_result::echoed && echo_matches(echo, c);
        rec.echo(c, r == char_result::no_echo ? echo_state::missing : in_step ? echo_state::matched : echo_state::wrong,
                 echo);
        if (!in_step) ++out_of_step;
    }
    rec.echoes_done();
    // Without its echoes the reply cannot be trusted: a character taken as
    // an echo may have been the first one of the reply.
    if (all_sent && out_of_step > 0) rec.show(link.messages, "Echo missing or wrong: putscom");
    return out_of_step;
}

enum class collect_end { prompt, time_out, no_prompt, over_time, stopped };

collect_end collect_reply(serial_link& link, line_breaks breaks, recorder& rec) {
    const bool blanks_for_breaks = breaks == line_breaks::as_blanks;
    exchange_buffers& b = link_buffers(link);

    char rx_char = '\0';
    b.rx_index = 0;
    b.reply_received = 0;
    for (int received = 0; rx_char != '?'; ++received) {
        // The program's end shows nothing: nobody is left to read it.
        if (stopping(link)) return collect_end::stopped;
        if (out_of_time(link)) {
            rec.show(link.messages, "No prompt within the exchange time-out: getscom, part 1");
            return collect_end::over_time;
        }
        if (received == max_reply_chars) {
            rec.show(link.messages, "No prompt after 512 characters: getscom, part 1");
            return collect_end::no_prompt;
        }
        if (getccom(link, &rx_char) == 0) {
            if (stopping(link) || out_of_time(link)) continue;  // told above, on the next round
            rec.show(link.messages, "Getccom returned FALSE value: getscom, part 1");
            return collect_end::time_out;
        }
        rec.received(rx_char);
        ++b.reply_received;
        char stored = rx_char;
        if (is_line_break(rx_char)) {
            if (!blanks_for_breaks) continue;
            stored = ' ';
        }
        // A reply longer than the buffer is read on to its '?' but no longer
        // stored, so the exchange stays in step with the monitor.
        if (b.rx_index < rx_store_limit) b.rxbuff[b.rx_index++] = stored;
    }
    b.rxbuff[b.rx_index] = '\0';
    return collect_end::prompt;
}

exchange_result result_of(const exchange_record& rec, collect_end end, bool answered) {
    if (end == collect_end::stopped) return exchange_result::stopped;
    if (end == collect_end::over_time) return exchange_result::over_time;
    bool bad_echo = false;
    for (const echo_record& e : rec.echoes) {
        if (e.state == echo_state::not_sent) return exchange_result::not_sent;
        bad_echo = bad_echo || e.state != echo_state::matched;
    }
    if (end == collect_end::time_out) return exchange_result::time_out;
    if (end == collect_end::no_prompt) return exchange_result::no_prompt;
    if (bad_echo) return exchange_result::bad_echo;
    return answered ? exchange_result::complete : exchange_result::not_answered;
}

}  // namespace

int16_t putscom(serial_link& link) {
    recorder none;
    return send_command(link, none);
}

int16_t getccom(serial_link& link, char* ch) {
    uint8_t c = 0;
    const steady::time_point deadline = link_buffers(link).deadline;
    const bool received =
        deadline == steady::time_point::max() ? link.port.receive_char(c) : link.port.receive_char_by(c, deadline);
    if (!received) return 0;
    *ch = static_cast<char>(c);
    return 1;
}

int16_t getscom(serial_link& link, line_breaks breaks) {
    recorder none;
    return collect_reply(link, breaks, none) == collect_end::prompt ? 1 : 0;
}

namespace {

// The exchange's deadline, set for the time it is under way.
struct deadline_scope {
    exchange_buffers& b;
    deadline_scope(exchange_buffers& buffers, std::chrono::milliseconds timeout) : b(buffers) {
        b.deadline = steady::now() + timeout;
    }
    ~deadline_scope() { b.deadline = steady::time_point::max(); }
    deadline_scope(const deadline_scope&) = delete;
    deadline_scope& operator=(const deadline_scope&) = delete;
};

}  // namespace

exchange_reply exchange(serial_link& link, std::string_view command, line_breaks breaks, const char* answer) {
    // Once the program is ending no exchange begins: nothing goes on the line.
    if (stopping(link)) return {};
    exchange_buffers& b = link_buffers(link);
    const std::size_t length = std::min(command.size(), static_cast<std::size_t>(txbuff_size - 1));
    std::memcpy(b.txbuff, command.data(), length);
    b.txbuff[length] = '\0';
    const deadline_scope in_time(b, link.exchange_timeout);

    exchange_record& record = b.record;
    recorder rec;
    if (link.observer != nullptr) {
        record.command.clear();
        record.echoes.clear();
        record.echoes.reserve(txbuff_size);
        record.reply.clear();
        record.discarded.clear();
        record.discarded_count = 0;
        record.skipped.clear();
        record.echo_time = record.reply_time = record.total_time = std::chrono::microseconds{0};
        record.result = exchange_result::complete;
        rec.rec = &record;
        rec.observer = link.observer;
    }

    // The reply is collected also after a lost echo, so that the line
    // stays in step with the monitor; it is not believed.
    const bool echoed = send_command(link, rec) == 0;
    const collect_end end = collect_reply(link, breaks, rec);
    const bool complete = end == collect_end::prompt;
    rec.reply_done();
    if (complete && !echoed) {
        // More of an earlier reply may still be on its way: read the line
        // until it stays quiet for one receive time-out, so that the next
        // command starts in step.
        char c = 0;
        for (int n = 0; n < max_reply_chars && getccom(link, &c) == 1; ++n) rec.received(c);
    }
    rec.all_done();
    b.in_step = echoed && complete;
    if (b.in_step) {
        const unsigned char letter = static_cast<unsigned char>(b.txbuff[0]) & 0x7f;
        b.reply_length[letter] = static_cast<uint8_t>(std::min<int>(b.reply_received, rx_store_limit));
    }
    const bool answered = echoed && complete && (answer == nullptr || std::strcmp(b.rxbuff, answer) == 0);
    if (link.observer != nullptr) {
        record.result = result_of(record, end, answered);
        link.observer->on_exchange(record);
    }
    // What this exchange stored: rxbuff after a time-out still holds an
    // earlier reply's tail past rx_index.
    return {echoed, complete, answered, std::string(b.rxbuff, static_cast<std::size_t>(b.rx_index))};
}

}  // namespace dorvan
