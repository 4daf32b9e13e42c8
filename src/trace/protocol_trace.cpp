/*
 * Turns exchange records and port events into single lines of trace text, and reads such text back
 * into the same records. Writing appends times, escaped bytes, millisecond figures and words from
 * fixed tables in a set order. Reading splits the text at newlines, takes the time off the front
 * of a line, and then a line_reader consumes the remaining fields from left to right. Writer and
 * reader share the word tables and the escape rules but not the field order, so a change to either
 * side's order or spelling has to be made on both. Parsed entries are handed on one at a time, so
 * those before a bad line have already been delivered when the failure is reported.
 */
#include "trace/protocol_trace.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "clock/local_time.h"
#include "infile/whole_file.h"
#include "text/hex_digits.h"

namespace dorvan {
namespace {

using namespace std::chrono;

// --- times and durations ---

// The local time as the trace writes it, appended to `out`. (The zone is
// read each time: a cached text would outlive a change of TZ.)
void append_time(wall_clock::time_point t, std::string& out) { append_iso8601(to_local_time(t), out); }

std::string format_time(wall_clock::time_point t) {
    std::string out;
    append_time(t, out);
    return out;
}

// Reads n decimal digits starting at pos without checking the length: the caller must know that
// pos + n lies within s. It is called for four digits at most, so v cannot overflow. On failure
// out is left as it was.
bool digits_at(std::string_view s, size_t pos, size_t n, int& out) {
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// "2024-07-01T14:00:00.123+02:00": the instant, whatever the zone of the
// machine reading it. Only the whole form a trace writes is taken.
bool parse_time(std::string_view s, wall_clock::time_point& out) {
    // Only the length of this pattern is used, 29 characters; its separators are not compared
    // here. The size test has to come first, because s[23], where the zone begins, is read without
    // another check.
    constexpr std::string_view layout = "0000-00-00T00:00:00.000+00:00";
    if (s.size() != layout.size() || s[23] == 'Z') return false;
    int y = 0, mo = 0, d = 0, sec = 0;
    // Year at 0, month at 5, day at 8 and seconds at 17 are read here only for the range checks
    // below. The value itself comes from parse_iso8601, which gets the whole text.
    if (!digits_at(s, 0, 4, y) || !digits_at(s, 5, 2, mo) || !digits_at(s, 8, 2, d) || !digits_at(s, 17, 2, sec))
        return false;
    // Years far from any recording are refused: the clock's time points do
    // not reach far beyond 2262. A date that does not exist is no instant.
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // A seconds field of 60 is refused too, so a leap second is not taken.
    if (y < 1900 || y > 2200 || !date.ok() || sec > 59) return false;
    int64_t unix_ms = 0;
    int offset = 0;
    // The call hands back the zone's offset as well, but it is not used: the time point is built
    // from unix_ms alone.
    if (!parse_iso8601(s, unix_ms, offset)) return false;
    out = time_point_cast<wall_clock::duration>(sys_time<milliseconds>{milliseconds{unix_ms}});
    return true;
}

// Writes milliseconds with exactly three decimals, the only form parse_ms takes. 1234567 us gives
// 1234 and the remainder 567, so "1234.567"; 45 us gives "0.045", its leading zero kept because
// each decimal is written separately.
void append_ms(microseconds d, std::string& out) {
    // A negative span can only come from a clock set back; it is shown as none.
    const long long us = d.count() < 0 ? 0 : static_cast<long long>(d.count());
    // Written digit by digit: three of these go into every exchange's line.
    char buf[32];
    // The last four bytes of buf are held back for the point and the three decimals. The error
    // code needs no look: a 64-bit count divided by 1000 has at most 16 digits, and 28 are
    // available.
    char* end = std::to_chars(buf, buf + sizeof buf - 4, us / 1000).ptr;
    const int frac = static_cast<int>(us % 1000);
    *end++ = '.';
    *end++ = static_cast<char>('0' + frac / 100);
    *end++ = static_cast<char>('0' + frac / 10 % 10);
    *end++ = static_cast<char>('0' + frac % 10);
    out.append(buf, static_cast<size_t>(end - buf));
}

// Takes 1 to 12 digits, a point and exactly three more digits. With "12.045" the point is at 2 and
// the size is 6, so whole is 12, frac is 45 and the result is 12045 us. The limit of 12 digits
// keeps whole * 1000 well inside a long long.
bool parse_ms(std::string_view s, microseconds& out) {
    const size_t dot = s.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 12 || s.size() != dot + 4) return false;
    long long whole = 0;
    int frac = 0;
    for (size_t i = 0; i < dot; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        whole = whole * 10 + (s[i] - '0');
    }
    if (!digits_at(s, dot + 1, 3, frac)) return false;
    out = microseconds{whole * 1000 + frac};
    return true;
}

// The whole of s must be one decimal number that fits an int. from_chars accepts a minus sign,
// hence the test for v < 0; it accepts neither a plus sign nor leading blanks. On failure out is
// unchanged.
bool parse_int(std::string_view s, int& out) {
    if (s.empty()) return false;
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < 0) return false;
    out = v;
    return true;
}

// --- escaped bytes ---

void escape_byte(uint8_t c, std::string& out) {
    // The quote and the backslash must be escaped because line_reader::quoted looks for the
    // closing quote before anything is decoded. The newline must be because parse_trace_text
    // splits the text into lines before that.
    switch (c) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (c >= 0x20 && c <= 0x7e) {
        out += static_cast<char>(c);
        return;
    }
    // Always two digits, so a digit that follows as ordinary text is not drawn into the escape:
    // 0x1b followed by '5' becomes \x1b5 and reads back as two bytes.
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 0x0f];
}

// One byte of an escaped text at `pos`, which moves past it.
bool unescape_one(std::string_view text, size_t& pos, uint8_t& out, std::string& error) {
    // The caller makes sure that pos is inside the text. On success pos has moved by one for a
    // plain byte, two for a short escape and four for \xNN.
    const char c = text[pos];
    if (c != '\\') {
        // Refuses what escape_byte never writes bare, so a damaged line is reported instead of
        // being read as data.
        if (c < 0x20 || c > 0x7e || c == '"') {
            error = "a byte that should have been escaped";
            return false;
        }
        out = static_cast<uint8_t>(c);
        ++pos;
        return true;
    }
    if (pos + 1 >= text.size()) {
        error = "a backslash at the end";
        return false;
    }
    const char e = text[pos + 1];
    // This may bring pos to the end of the text, so the \x case checks the bounds again for each
    // of its two digits.
    pos += 2;
    switch (e) {
    case '\\': out = '\\'; return true;
    case '"': out = '"'; return true;
    case 'r': out = '\r'; return true;
    case 'n': out = '\n'; return true;
    case 't': out = '\t'; return true;
    case 'x': {
        const int hi = pos < text.size() ? hex_digit_value(text[pos]) : -1;
        const int lo = pos + 1 < text.size() ? hex_digit_value(text[pos + 1]) : -1;
        if (hi < 0 || lo < 0) {
            error = "\\x without two hexadecimal digits";
            return false;
        }
        out = static_cast<uint8_t>(hi * 16 + lo);
        pos += 2;
        return true;
    }
    default:
        error = std::string("unknown escape \\") + e;
        return false;
    }
}

// The cast matters where char is signed: a byte such as 0xE9 must reach escape_byte as 233, not as
// a negative number, for the range test and the hex table index to work.
void append_escaped(std::string_view bytes, std::string& out) {
    for (char c : bytes) escape_byte(static_cast<uint8_t>(c), out);
}

// The echoes share one text with three extra marks: \! before a wrong echo, \- for a missing one
// and \. for one not sent. escape_byte produces none of them, so they cannot be mistaken for a
// matched byte. A matched 'M', a wrong 'X' and a missing echo give M\!X\-.
void append_echoes(const std::vector<echo_record>& echoes, std::string& out) {
    for (const echo_record& e : echoes) {
        switch (e.state) {
        case echo_state::matched: escape_byte(e.received, out); break;
        case echo_state::wrong:
            out += "\\!";
            escape_byte(e.received, out);
            break;
        case echo_state::missing: out += "\\-"; break;
        case echo_state::not_sent: out += "\\."; break;
        }
    }
}

// The marks are tested before unescape_one is called, since that function would refuse them as
// unknown escapes. On failure out holds the echoes read before the fault.
bool unescape_echoes(std::string_view text, std::vector<echo_record>& out, std::string& error) {
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        echo_record e;
        // substr stops at the end of the text, so a single last character gives a one-character
        // view that matches none of the marks.
        const std::string_view two = text.substr(pos, 2);
        if (two == "\\-") {
            e.state = echo_state::missing;
            pos += 2;
        } else if (two == "\\.") {
            e.state = echo_state::not_sent;
            pos += 2;
        } else {
            e.state = echo_state::matched;
            if (two == "\\!") {
                e.state = echo_state::wrong;
                pos += 2;
                if (pos >= text.size()) {
                    error = "\\! without the echo that came";
                    return false;
                }
            }
            if (!unescape_one(text, pos, e.received, error)) return false;
        }
        out.push_back(e);
    }
    return true;
}

// --- words ---

// A value and the word a trace writes for it.
template <typename T>
struct named {
    T value;
    std::string_view word;
};

// These words are part of the trace format and serve both directions: after a word is changed,
// traces holding the old one no longer parse. A value without a row here is written as "?", which
// value_of then refuses on reading.
constexpr named<exchange_result> result_words[] = {
    {exchange_result::complete, "complete"},   {exchange_result::time_out, "time-out"},
    {exchange_result::no_prompt, "no-prompt"}, {exchange_result::bad_echo, "bad-echo"},
    {exchange_result::not_sent, "not-sent"},   {exchange_result::not_answered, "not-answered"},
    {exchange_result::over_time, "exchange-time-out"}, {exchange_result::stopped, "stopped"},
};

constexpr named<port_event_kind> port_words[] = {
    {port_event_kind::opened, "opened"},
    {port_event_kind::lost, "lost"},
    {port_event_kind::reopened, "reopened"},
    {port_event_kind::refused, "refused"},
};

template <typename T, size_t N>
std::string_view word_of(const named<T> (&table)[N], T value) {
    for (const named<T>& w : table)
        if (w.value == value) return w.word;
    return "?";
}

template <typename T, size_t N>
bool value_of(const named<T> (&table)[N], std::string_view word, T& out) {
    for (const named<T>& w : table)
        if (w.word == word) {
            out = w.value;
            return true;
        }
    return false;
}

// --- reading a line field by field ---

struct line_reader {
    // The part of the line not yet consumed. It is a view into the caller's text, as are the words
    // and quoted texts taken from it, so that text must outlive the reader.
    std::string_view rest;
    std::string& error;

    // The next word up to a blank (or the end), and the blank after it.
    bool word(std::string_view& out) {
        // Without a blank, substr(0, npos) takes all that is left. Two blanks in a row make the
        // second call return an empty word and false, so fields must be separated by exactly one.
        const size_t sp = rest.find(' ');
        out = rest.substr(0, sp);
        rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
        return !out.empty();
    }

    // key=VALUE with VALUE up to a blank.
    bool field(std::string_view key, std::string_view& value) {
        // The word is consumed even when the key does not match, so an optional field has to be
        // tested with starts_with on rest before this is called. An empty value, as in "line=", is
        // accepted here and left to the caller to judge.
        std::string_view w;
        if (!word(w) || w.size() <= key.size() || w.substr(0, key.size()) != key || w[key.size()] != '=') {
            error = "expected " + std::string(key) + "=";
            return false;
        }
        value = w.substr(key.size() + 1);
        return true;
    }

    // key="TEXT": the text between the quotes, still escaped.
    bool quoted(std::string_view key, std::string_view& text) {
        const std::string head = std::string(key) + "=\"";
        if (rest.substr(0, head.size()) != head) {
            error = "expected " + head;
            return false;
        }
        // A backslash is skipped together with the character after it, so in a\"b" the search ends
        // at the last quote, not at the escaped one. A backslash at the very end carries i past
        // the size, which is why the test below is >= and not ==.
        size_t i = head.size();
        while (i < rest.size() && rest[i] != '"') i += rest[i] == '\\' ? 2 : 1;
        if (i >= rest.size()) {
            error = "no closing quote after " + std::string(key) + "=";
            return false;
        }
        text = rest.substr(head.size(), i - head.size());
        rest = rest.substr(i + 1);
        if (!rest.empty()) {
            if (rest.front() != ' ') {
                error = "a blank expected after " + std::string(key) + "=\"...\"";
                return false;
            }
            rest.remove_prefix(1);
        }
        return true;
    }

    // Decodes into a separate message first, so that the reason can be given with the key in front
    // of it.
    bool bytes(std::string_view key, std::string& out) {
        std::string_view text;
        if (!quoted(key, text)) return false;
        std::string why;
        if (!unescape_trace_bytes(text, out, why)) {
            error = std::string(key) + ": " + why;
            return false;
        }
        return true;
    }

    bool at_end() {
        if (!rest.empty()) error = "more after the end of the line: '" + std::string(rest.substr(0, 20)) + "'";
        return rest.empty();
    }
};

// Fields are taken in the order append_exchange_line writes them. A failure can leave r partly
// filled; parse_trace_line passes it on only after success.
bool parse_exchange(line_reader& in, exchange_record& r) {
    std::string_view echo_text, value;
    if (!in.bytes("sent", r.command) || !in.quoted("echo", echo_text)) return false;
    std::string why;
    if (!unescape_echoes(echo_text, r.echoes, why)) {
        in.error = "echo: " + why;
        return false;
    }
    if (!in.bytes("reply", r.reply)) return false;
    if (!in.field("echo_ms", value)) return false;
    if (!parse_ms(value, r.echo_time)) {
        in.error = "bad echo_ms";
        return false;
    }
    if (!in.field("reply_ms", value)) return false;
    if (!parse_ms(value, r.reply_time)) {
        in.error = "bad reply_ms";
        return false;
    }
    // Traces written before the whole time was kept have none: then it is
    // the sum of its parts.
    r.total_time = r.echo_time + r.reply_time;
    if (in.rest.starts_with("total_ms=")) {
        if (!in.field("total_ms", value)) return false;
        if (!parse_ms(value, r.total_time)) {
            in.error = "bad total_ms";
            return false;
        }
    }
    std::string_view word;
    // The return value can be ignored: an empty word matches no row of the table and is reported
    // just below as an unknown result.
    in.word(word);
    if (!value_of(result_words, word, r.result)) {
        in.error = "unknown result '" + std::string(word) + "'";
        return false;
    }
    if (in.rest.starts_with("discarded=") && !in.bytes("discarded", r.discarded)) return false;
    // The count defaults to the number of bytes held in the line, and the optional discarded_bytes
    // raises it where more were discarded than kept.
    r.discarded_count = r.discarded.size();
    if (in.rest.starts_with("discarded_bytes=")) {
        if (!in.field("discarded_bytes", value)) return false;
        uint64_t count = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
        // A total below the number of bytes held contradicts the line. With three bytes in
        // discarded, discarded_bytes=10 gives a count of 10, while discarded_bytes=2 is refused.
        if (ec != std::errc() || end != value.data() + value.size() || count < r.discarded.size()) {
            in.error = "bad discarded_bytes";
            return false;
        }
        r.discarded_count = count;
    }
    if (in.rest.starts_with("skipped=") && !in.bytes("skipped", r.skipped)) return false;
    return in.at_end();
}

// In "9600-8N1" the dash is at 4 and the size is 8, so baud is 9600, data bits 8, parity 'N' and
// stop bits 1. The size test makes the three characters after the dash safe to index, and
// restricts data and stop bits to one digit each.
bool parse_line_settings(std::string_view s, port_event& e) {
    const size_t dash = s.find('-');
    if (dash == std::string_view::npos || s.size() != dash + 4) return false;
    const char parity = s[dash + 2];
    if (parity != 'N' && parity != 'E' && parity != 'O' && parity != 'M' && parity != 'S') return false;
    e.parity = parity;
    return parse_int(s.substr(0, dash), e.baud) && parse_int(s.substr(dash + 1, 1), e.data_bits) &&
           parse_int(s.substr(dash + 3, 1), e.stop_bits);
}

bool parse_port(line_reader& in, port_event& e) {
    std::string_view word;
    in.word(word);
    if (!value_of(port_words, word, e.kind)) {
        in.error = "unknown port event '" + std::string(word) + "'";
        return false;
    }
    if (!in.bytes("device", e.device)) return false;
    if (e.kind == port_event_kind::lost || e.kind == port_event_kind::refused)
        return in.bytes("detail", e.detail) && in.at_end();

    std::string_view value;
    // Three cases are kept apart: no line field at all, "unconfirmed", which sets line_set but
    // leaves the settings unread, and full settings, which must parse.
    e.line_set = in.rest.starts_with("line=");
    if (e.line_set) {
        if (!in.field("line", value)) return false;
        e.line_confirmed = value != "unconfirmed";
        if (e.line_confirmed && !parse_line_settings(value, e)) {
            in.error = "bad line settings '" + std::string(value) + "'";
            return false;
        }
    }
    // field() sets its own message when the key is missing, and that one is kept; the general
    // message is for a value that does not parse. This relies on error being empty on entry, as it
    // is when parse_trace_text calls.
    if (!in.field("rx_timeout_ms", value) || !parse_int(value, e.rx_timeout_ms)) {
        if (in.error.empty()) in.error = "bad rx_timeout_ms";
        return false;
    }
    if (!in.field("tx_timeout_ms", value) || !parse_int(value, e.tx_timeout_ms)) {
        if (in.error.empty()) in.error = "bad tx_timeout_ms";
        return false;
    }
    // The writer leaves the field out when low latency was not asked for, so a line that ends here
    // is complete.
    e.low_latency = low_latency_state::not_asked;
    if (in.rest.empty()) return true;
    if (!in.field("low_latency", value)) return false;
    if (value != "granted" && value != "refused") {
        in.error = "low_latency is granted or refused";
        return false;
    }
    e.low_latency = value == "granted" ? low_latency_state::granted : low_latency_state::refused;
    return in.at_end();
}

}  // namespace

std::string escape_trace_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_escaped(bytes, out);
    return out;
}

// On failure out holds what was decoded before the fault. An empty text is valid and gives an
// empty result.
bool unescape_trace_bytes(std::string_view text, std::string& out, std::string& error) {
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        uint8_t c = 0;
        if (!unescape_one(text, pos, c, error)) return false;
        out += static_cast<char>(c);
    }
    return true;
}

// Appends to line without clearing it and adds no newline, so a caller can reuse one buffer. The
// order of the fields must stay the one parse_exchange expects.
void append_exchange_line(const exchange_record& r, std::string& line) {
    append_time(r.started, line);
    line += " sent=\"";
    append_escaped(r.command, line);
    line += "\" echo=\"";
    append_echoes(r.echoes, line);
    line += "\" reply=\"";
    append_escaped(r.reply, line);
    line += "\" echo_ms=";
    append_ms(r.echo_time, line);
    line += " reply_ms=";
    append_ms(r.reply_time, line);
    line += " total_ms=";
    append_ms(r.total_time, line);
    line += ' ';
    line += word_of(result_words, r.result);
    if (!r.discarded.empty()) {
        line += " discarded=\"";
        append_escaped(r.discarded, line);
        line += '"';
        // Written only when it says more than the kept bytes do; otherwise the reader gets the
        // same count from their number.
        if (r.discarded_count > r.discarded.size()) line += " discarded_bytes=" + std::to_string(r.discarded_count);
    }
    if (!r.skipped.empty()) {
        line += " skipped=\"";
        append_escaped(r.skipped, line);
        line += '"';
    }
}

std::string format_exchange_line(const exchange_record& r) {
    std::string line;
    append_exchange_line(r, line);
    return line;
}

std::string format_port_line(const port_event& e) {
    std::string line = format_time(e.at);
    line += " port ";
    line += word_of(port_words, e.kind);
    line += " device=\"" + escape_trace_bytes(e.device) + "\"";
    if (e.kind == port_event_kind::lost || e.kind == port_event_kind::refused)
        return line + " detail=\"" + escape_trace_bytes(e.detail) + "\"";
    // Large enough for the longer of the two formats: with 32-bit integers the two timeouts take
    // at most 52 characters and the terminating NUL.
    char buf[80];
    if (e.line_set && !e.line_confirmed) {
        line += " line=unconfirmed";
    } else if (e.line_set) {
        std::snprintf(buf, sizeof buf, " line=%d-%d%c%d", e.baud, e.data_bits, e.parity, e.stop_bits);
        line += buf;
    }
    std::snprintf(buf, sizeof buf, " rx_timeout_ms=%d tx_timeout_ms=%d", e.rx_timeout_ms, e.tx_timeout_ms);
    line += buf;
    if (e.low_latency != low_latency_state::not_asked)
        line += e.low_latency == low_latency_state::granted ? " low_latency=granted" : " low_latency=refused";
    return line;
}

bool parse_trace_line(std::string_view line, trace_entry& out, bool& skipped, std::string& error) {
    skipped = false;
    // The search for a non-blank character must come first: it is true for an empty line too, and
    // so keeps front() from being called on one. A '#' counts as a comment only in the first
    // column.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos || line.front() == '#') {
        skipped = true;
        return true;
    }
    line_reader in{line, error};
    std::string_view time_text;
    wall_clock::time_point at;
    if (!in.word(time_text) || !parse_time(time_text, at)) {
        error = "expected the time (2024-07-01T14:00:00.123+02:00) at the start";
        return false;
    }
    // The word "port" after the time marks a port event; any other line is read as an exchange. In
    // both cases out is assigned only after the whole line has parsed.
    if (in.rest.substr(0, 5) == "port ") {
        in.rest.remove_prefix(5);
        port_event e;
        e.at = at;
        if (!parse_port(in, e)) return false;
        out = std::move(e);
        return true;
    }
    exchange_record r;
    r.started = at;
    if (!parse_exchange(in, r)) return false;
    out = std::move(r);
    return true;
}

// Entries are added to what out already holds, and those before a bad line stay there when this
// returns false.
bool parse_trace_text(std::string_view text, std::vector<trace_entry>& out, std::string& error) {
    return parse_trace_text(text, [&](trace_entry& e) { out.push_back(std::move(e)); }, error);
}

bool parse_trace_text(std::string_view text, const std::function<void(trace_entry&)>& take, std::string& error) {
    size_t pos = 0;
    int line_no = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const bool terminated = nl != std::string_view::npos;
        const size_t end = terminated ? nl : text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // For a last line without a newline this goes one past the size, which ends the loop. A
        // text that ends in a newline gives no extra empty line.
        pos = end + 1;
        // Blank and comment lines are counted as well, so the number in a message is the line's
        // place in the text.
        ++line_no;
        trace_entry entry;
        bool skipped = false;
        std::string why;
        if (!parse_trace_line(line, entry, skipped, why)) {
            // A last line that has no newline and does not parse is treated as cut short: it is
            // dropped and the reading still succeeds. The same fault in a line that ends in a
            // newline stops the reading with an error. An unterminated last line that does parse
            // is taken like any other.
            if (!terminated) return true;
            error = "line " + std::to_string(line_no) + ": " + why;
            return false;
        }
        if (!skipped) take(entry);
    }
    return true;
}

bool read_trace_file(const std::string& path, std::vector<trace_entry>& out, std::string& error) {
    return read_trace_file(path, [&](trace_entry& e) { out.push_back(std::move(e)); }, error);
}

bool read_trace_file(const std::string& path, const std::function<void(trace_entry&)>& take, std::string& error) {
    std::string text, why;
    if (!read_named_file(path, "trace", max_trace_file_bytes, text, error)) return false;
    if (!parse_trace_text(text, take, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace dorvan
