/*
 * Checks the text form of a protocol trace in both directions: records are formatted to one line
 * each, compared with literal lines, then parsed back and compared with what went in. Most
 * exchange tests start from one sample record and change a few fields, so a difference in the line
 * comes from those fields. Time stamps are written in local time, so a test that compares a whole
 * line first fixes the zone with a zone_guard. The last tests turn to input that must be refused,
 * and to whole texts, where a damaged line is forgiven only at the end.
 */
#include "trace/protocol_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/zone_guard.h"

namespace dorvan {
namespace {

using namespace std::chrono;

using testing::zone_guard;

// 2024-07-01 12:00:00.123 UTC.
wall_clock::time_point july_noon_utc() {
    // The sum has millisecond precision and is cast to the clock's own duration. Whole
    // milliseconds matter: the time stamp has three decimals, so this instant can come back
    // exactly equal.
    return time_point_cast<wall_clock::duration>(sys_days{year{2024} / 7 / 1} + hours{12} + milliseconds{123});
}

// One matched echo for each sent byte, the case of a device that repeats the command faultlessly.
// The cast is needed because a char in braces would be a narrowing conversion to uint8_t.
std::vector<echo_record> echoes_of(std::string_view sent) {
    std::vector<echo_record> e;
    for (char c : sent) e.push_back({echo_state::matched, static_cast<uint8_t>(c)});
    return e;
}

// The base record of the exchange tests. Its result is left at the default, which is written as
// "complete", and its discarded and skipped bytes stay empty, so those fields are absent from the
// line.
exchange_record sample_read() {
    exchange_record r;
    r.started = july_noon_utc();
    r.command = "a0104\r";
    r.echoes = echoes_of(r.command);
    r.reply = "006b\r\n?";
    r.echo_time = microseconds{12480};
    r.reply_time = microseconds{6250};
    r.total_time = microseconds{19730};  // a millisecond of draining after the reply
    return r;
}

// Parses a line that must hold an exchange. It uses EXPECT because ASSERT needs a function
// returning void, and falls back to an empty record, so that a wrong entry shows as a failed
// comparison and not as an exception from std::get.
exchange_record parse_exchange(const std::string& line) {
    trace_entry entry;
    // Starts as true so that the parser has to clear it; a flag left untouched fails the check
    // below.
    bool skipped = true;
    std::string error;
    EXPECT_TRUE(parse_trace_line(line, entry, skipped, error)) << line << ": " << error;
    EXPECT_FALSE(skipped);
    EXPECT_TRUE(std::holds_alternative<exchange_record>(entry)) << line;
    return std::holds_alternative<exchange_record>(entry) ? std::get<exchange_record>(entry) : exchange_record{};
}

// Records compared whole. A record from the exchange counts what it
// discarded; one read back without discarded_bytes counts what it shows.
void expect_same(exchange_record a, exchange_record b) {
    // Works on the by-value copies, so the caller's records keep their counts. Five bytes
    // "12?\r\n" with a count of 0 become 5 on both sides, while a count of 70000 stays.
    for (exchange_record* r : {&a, &b}) r->discarded_count = std::max<uint64_t>(r->discarded_count, r->discarded.size());
    EXPECT_TRUE(a == b) << format_exchange_line(a) << "\n" << format_exchange_line(b);
}

TEST(ProtocolTrace, ExchangeLineReadsAsDocumented) {
    // In a POSIX zone string the sign is reversed: CET-1 lies one hour ahead of UTC, and summer
    // time adds another in July. Noon UTC is therefore written as 14:00 with +02:00.
    zone_guard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(format_exchange_line(sample_read()),
              "2024-07-01T14:00:00.123+02:00 sent=\"a0104\\r\" echo=\"a0104\\r\" reply=\"006b\\r\\n?\" "
              "echo_ms=12.480 reply_ms=6.250 total_ms=19.730 complete");
}

// Spans are milliseconds with three decimals: the fraction keeps its
// leading zeros, long spans all their digits, and a span a clock set back
// made negative shows as none.
TEST(ProtocolTrace, SpansAreMillisecondsWithThreeDecimals) {
    using std::chrono::microseconds;
    // 14 and 290 need padding in the fraction, 1000 is the first whole millisecond, and
    // 123456789012 does not fit in 32 bits.
    const struct {
        long long us;
        const char* shown;
    } cases[] = {{0, "0.000"}, {14, "0.014"}, {290, "0.290"}, {1000, "1.000"}, {601241, "601.241"},
                 {123456789012, "123456789.012"}, {-5, "0.000"}};
    for (const auto& c : cases) {
        exchange_record r = sample_read();
        r.echo_time = microseconds(c.us);
        const std::string line = format_exchange_line(r);
        // The spaces on both sides make the search match the whole field, so extra digits before
        // or after the number would fail.
        EXPECT_NE(line.find(std::string(" echo_ms=") + c.shown + " "), std::string::npos) << c.us << ": " << line;
    }
}

// A trace written before the whole time was kept reads back with the
// whole as the sum of its parts.
TEST(ProtocolTrace, ALineWithoutTheWholeTimeTakesTheSumOfItsParts) {
    const exchange_record r = parse_exchange(
        "2024-07-01T14:00:00.123+02:00 sent=\"a0104\\r\" echo=\"a0104\\r\" reply=\"006b\\r\\n?\" "
        "echo_ms=12.480 reply_ms=6.250 complete");
    // 12.480 + 6.250 = 18.730 ms, which is 18730 microseconds.
    EXPECT_EQ(r.total_time, microseconds{18730});
    // With total_ms in the line the written value wins: 19730, not the sum of 18730, so the
    // millisecond of draining survives.
    EXPECT_EQ(parse_exchange(format_exchange_line(sample_read())).total_time, microseconds{19730});
}

// The optional fields come after the result word, in the order discarded, discarded_bytes,
// skipped. The count is written only when it exceeds the bytes kept: absent for the five bytes
// alone, present once it is set to 70000.
TEST(ProtocolTrace, BytesBeforeTheCommandFollowTheResult) {
    zone_guard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    exchange_record r = sample_read();
    r.discarded = "12?\r\n";
    r.skipped = " \r";
    EXPECT_EQ(format_exchange_line(r),
              "2024-07-01T14:00:00.123+02:00 sent=\"a0104\\r\" echo=\"a0104\\r\" reply=\"006b\\r\\n?\" "
              "echo_ms=12.480 reply_ms=6.250 total_ms=19.730 complete discarded=\"12?\\r\\n\" skipped=\" \\r\"");
    r.discarded_count = 70000;  // more went than the record keeps
    EXPECT_EQ(format_exchange_line(r),
              "2024-07-01T14:00:00.123+02:00 sent=\"a0104\\r\" echo=\"a0104\\r\" reply=\"006b\\r\\n?\" "
              "echo_ms=12.480 reply_ms=6.250 total_ms=19.730 complete discarded=\"12?\\r\\n\" discarded_bytes=70000 "
              "skipped=\" \\r\"");
}

TEST(ProtocolTrace, TimeIsLocalWithItsOffsetAndReadsBackAsTheSameInstant) {
    // The zones cover both sides of UTC, summer time, and half-hour offsets. NST3:30 lies behind
    // UTC, so 12:00 becomes 08:30 with -03:30, where the sign applies to the minutes as well.
    const struct {
        const char* tz;
        const char* text;
    } cases[] = {
        {"UTC0", "2024-07-01T12:00:00.123+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-07-01T14:00:00.123+02:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-07-01T08:00:00.123-04:00"},
        {"IST-5:30", "2024-07-01T17:30:00.123+05:30"},
        {"NST3:30", "2024-07-01T08:30:00.123-03:30"},
    };
    for (const auto& c : cases) {
        std::string line;
        {
            // The inner block ends this guard before the next one begins, so the line is written
            // in one zone and read in another.
            zone_guard zone(c.tz);
            line = format_exchange_line(sample_read());
        }
        EXPECT_EQ(line.substr(0, line.find(' ')), c.text) << c.tz;
        // Read on a machine in another zone: the instant stays.
        zone_guard elsewhere("JST-9");
        // The reader has to use the offset in the line: 14:00 minus +02:00 is 12:00 UTC, whereas
        // taking 14:00 as local time in JST-9 would give 05:00 UTC.
        EXPECT_EQ(parse_exchange(line).started, july_noon_utc()) << c.tz;
    }
}

TEST(ProtocolTrace, EveryByteValueIsWrittenPrintableAndReadBack) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string text = escape_trace_bytes(one);
        for (char c : text) {
            // Plain char may be signed, and a raw byte above 0x7f would then compare as negative,
            // hence the cast.
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "byte " << b;
            EXPECT_LE(static_cast<unsigned char>(c), 0x7e) << "byte " << b;
        }
        // A bare quote would end the quoted field early. Only the quote byte itself may put one in
        // the text, where a backslash goes before it.
        if (b != '"') {
            EXPECT_EQ(text.find('"'), std::string::npos) << "byte " << b;
        }
        std::string back, error;
        ASSERT_TRUE(unescape_trace_bytes(text, back, error)) << "byte " << b << ": " << error;
        EXPECT_EQ(back, one) << "byte " << b;
    }
}

TEST(ProtocolTrace, EscapesAsDocumented) {
    // The string for the zero byte gets an explicit length, as it would otherwise be empty. The
    // space and '~' are the ends of the printable range and stay as they are; 0x7f, just past it,
    // is written in hex.
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"006b\r\n?", "006b\\r\\n?"},
        {std::string("\0", 1), "\\x00"},
        {"\\", "\\\\"},
        {"\"", "\\\""},
        {"\t", "\\t"},
        {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
        {"\x1b[0m", "\\x1b[0m"},
        {"0090 0000 0000 0003", "0090 0000 0000 0003"},
        {"~ !", "~ !"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_trace_bytes(c.bytes), c.text) << c.text;
}

TEST(ProtocolTrace, ExchangesRoundTrip) {
    zone_guard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Holds the zero byte, the newline, the quote and the backslash among the rest, so each field
    // it is put into meets the bytes that could break a line or a quoted string.
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);

    std::vector<exchange_record> records;
    records.push_back(sample_read());
    {
        exchange_record r = sample_read();  // every byte value in the reply
        r.reply = every_byte;
        r.result = exchange_result::no_prompt;
        records.push_back(r);
    }
    {
        exchange_record r = sample_read();  // every byte value as a wrong echo and as a command
        r.command = every_byte;
        r.echoes.clear();
        // Each wrong echo is written as the mark \! followed by its byte, so all 256 values have
        // to survive behind the mark as well.
        for (int b = 0; b < 256; ++b) r.echoes.push_back({echo_state::wrong, static_cast<uint8_t>(b)});
        r.result = exchange_result::bad_echo;
        records.push_back(r);
    }
    {
        exchange_record r = sample_read();  // every byte value as an echo in step
        r.command = every_byte;
        r.echoes = echoes_of(every_byte);
        records.push_back(r);
    }
    {
        exchange_record r = sample_read();  // the marks next to bytes that look like them
        r.command = "-!.\\\"x\r";
        // Seven echoes for the seven command bytes, written as -\!!.\-\!\\\!-\. in the line. A
        // plain '-' or '.' is a matched byte, and only a backslash before it makes it the mark for
        // a missing or an unsent one.
        r.echoes = {{echo_state::matched, '-'},   {echo_state::wrong, '!'},   {echo_state::matched, '.'},
                    {echo_state::missing, 0},     {echo_state::wrong, '\\'},  {echo_state::wrong, '-'},
                    {echo_state::not_sent, 0}};
        r.reply = "";
        r.echo_time = microseconds{1500000};
        r.reply_time = microseconds{0};
        r.result = exchange_result::not_sent;
        records.push_back(r);
    }
    {
        exchange_record r = sample_read();  // silence
        r.command = "c\r";
        r.echoes = {{echo_state::missing, 0}, {echo_state::missing, 0}};
        r.reply = "";
        // Written as 1000.999 and 500.001, so a conversion that loses the last microsecond would
        // change the record.
        r.echo_time = microseconds{1000999};
        r.reply_time = microseconds{500001};
        r.result = exchange_result::time_out;
        records.push_back(r);
    }
    {
        exchange_record r = sample_read();  // every byte value discarded and skipped before it
        r.discarded = every_byte;
        r.skipped = " \r\n\"";
        records.push_back(r);
        // The record is reused from here on: each push stores a copy, and the next lines change
        // only what differs.
        r.discarded.clear();  // each of the two alone
        records.push_back(r);
        r.discarded = "?";
        r.skipped.clear();
        records.push_back(r);
        r.discarded = "12?\r\n";  // the first bytes of a long stale stream, and its count
        r.discarded_count = 70000;
        records.push_back(r);
    }
    for (const exchange_record& r : records) {
        const std::string line = format_exchange_line(r);
        // A record must stay on one line, because the text parser takes a trace line by line.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        expect_same(parse_exchange(line), r);
        // Formatting again must give the same text, which also catches differences that
        // expect_same evens out, such as a count equal to the bytes shown.
        EXPECT_EQ(format_exchange_line(parse_exchange(line)), line);
    }
}

TEST(ProtocolTrace, MarksEchoesAsDocumented) {
    zone_guard zone("UTC0");
    exchange_record r = sample_read();
    // Six echoes for the six bytes of the sample command. The expected text is built as A, \- for
    // missing, \!? and \!\n for the two wrong bytes, 4, and \. for not sent. The first is matched
    // yet holds 'A' where 'a' was sent: the line shows the byte in the echo, not the one in the
    // command.
    r.echoes = {{echo_state::matched, 'A'}, {echo_state::missing, 0},    {echo_state::wrong, '?'},
                {echo_state::wrong, '\n'},  {echo_state::matched, '4'},  {echo_state::not_sent, 0}};
    r.result = exchange_result::bad_echo;
    const std::string line = format_exchange_line(r);
    EXPECT_NE(line.find(" echo=\"A\\-\\!?\\!\\n4\\.\" "), std::string::npos) << line;
    // The result is the last word here only because the record has no discarded or skipped bytes,
    // whose fields would follow it.
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), "bad-echo");
}

TEST(ProtocolTrace, ResultWords) {
    const struct {
        exchange_result result;
        const char* word;
    } cases[] = {
        {exchange_result::complete, "complete"},   {exchange_result::time_out, "time-out"},
        {exchange_result::no_prompt, "no-prompt"}, {exchange_result::bad_echo, "bad-echo"},
        {exchange_result::not_sent, "not-sent"},   {exchange_result::not_answered, "not-answered"},
    };
    for (const auto& c : cases) {
        exchange_record r = sample_read();
        r.result = c.result;
        const std::string line = format_exchange_line(r);
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), c.word);
        EXPECT_EQ(parse_exchange(line).result, c.result) << c.word;
    }
}

TEST(ProtocolTrace, PortEventsRoundTrip) {
    zone_guard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Baud, data bits, parity and stop bits are left at their defaults, which the expected line
    // shows as 9600-8N1.
    port_event opened;
    opened.at = july_noon_utc();
    opened.kind = port_event_kind::opened;
    opened.device = "/dev/ttyUSB0";
    opened.rx_timeout_ms = 500;
    opened.tx_timeout_ms = 250;
    opened.low_latency = low_latency_state::granted;
    // Copies the timeouts and the latency state too, but a lost line carries just the device and
    // the detail. The copied values are not in the text, so the loop below does not compare them
    // for this kind.
    port_event lost = opened;
    lost.kind = port_event_kind::lost;
    lost.device = "/tmp/my pcu \"link\"";
    lost.detail = "hang-up";
    port_event reopened = opened;
    reopened.kind = port_event_kind::reopened;
    reopened.low_latency = low_latency_state::refused;
    reopened.baud = 19200;
    reopened.parity = 'E';
    reopened.data_bits = 7;
    reopened.stop_bits = 2;
    // A raw TCP port: nothing of the line was set, no driver was asked.
    port_event raw = opened;
    raw.device = "socket://127.0.0.1:4001";
    // With line_set false the line= field is left out, and not_asked leaves out low_latency. The
    // reader has to turn both absences back into these values.
    raw.line_set = false;
    raw.low_latency = low_latency_state::not_asked;

    EXPECT_EQ(format_port_line(raw),
              "2024-07-01T14:00:00.123+02:00 port opened device=\"socket://127.0.0.1:4001\" rx_timeout_ms=500 "
              "tx_timeout_ms=250");
    EXPECT_EQ(format_port_line(opened),
              "2024-07-01T14:00:00.123+02:00 port opened device=\"/dev/ttyUSB0\" line=9600-8N1 rx_timeout_ms=500 "
              "tx_timeout_ms=250 low_latency=granted");
    EXPECT_EQ(format_port_line(lost),
              "2024-07-01T14:00:00.123+02:00 port lost device=\"/tmp/my pcu \\\"link\\\"\" detail=\"hang-up\"");

    port_event unconfirmed = opened;
    unconfirmed.device = "rfc2217://127.0.0.1:2217";
    // The line settings were set but not confirmed, so one word replaces the numbers. The numbers
    // are then not in the text; they compare equal after reading because this event still has the
    // defaults.
    unconfirmed.line_confirmed = false;
    unconfirmed.low_latency = low_latency_state::not_asked;
    EXPECT_EQ(format_port_line(unconfirmed),
              "2024-07-01T14:00:00.123+02:00 port opened device=\"rfc2217://127.0.0.1:2217\" line=unconfirmed "
              "rx_timeout_ms=500 tx_timeout_ms=250");
    port_event answered_other = unconfirmed;
    answered_other.line_confirmed = true;
    answered_other.baud = 1200;
    answered_other.data_bits = 7;
    answered_other.parity = 'E';
    // Baud, then data bits, parity and stop bits: 1200, 7, E and the default 1 give 1200-7E1.
    EXPECT_NE(format_port_line(answered_other).find(" line=1200-7E1 "), std::string::npos);

    for (const port_event& e : {opened, lost, reopened, raw, unconfirmed, answered_other}) {
        const std::string line = format_port_line(e);
        trace_entry entry;
        bool skipped = true;
        std::string error;
        ASSERT_TRUE(parse_trace_line(line, entry, skipped, error)) << line << ": " << error;
        ASSERT_TRUE(std::holds_alternative<port_event>(entry)) << line;
        const port_event& back = std::get<port_event>(entry);
        EXPECT_EQ(back.at, e.at);
        EXPECT_EQ(back.kind, e.kind);
        EXPECT_EQ(back.device, e.device);
        // Compares the text as a whole first; the field checks below then name the member that
        // went wrong.
        EXPECT_EQ(format_port_line(back), line);
        if (e.kind == port_event_kind::lost) {
            EXPECT_EQ(back.detail, e.detail);
        } else {
            EXPECT_EQ(back.line_set, e.line_set);
            EXPECT_EQ(back.line_confirmed, e.line_confirmed);
            EXPECT_EQ(back.baud, e.baud);
            EXPECT_EQ(back.data_bits, e.data_bits);
            EXPECT_EQ(back.parity, e.parity);
            EXPECT_EQ(back.stop_bits, e.stop_bits);
            EXPECT_EQ(back.rx_timeout_ms, e.rx_timeout_ms);
            EXPECT_EQ(back.tx_timeout_ms, e.tx_timeout_ms);
            EXPECT_EQ(back.low_latency, e.low_latency);
        }
    }
}

TEST(ProtocolTrace, RefusesLinesThatAreNotTraceLines) {
    const std::string good =
        "2024-07-01T14:00:00.123+02:00 sent=\"a0104\\r\" echo=\"a0104\\r\" reply=\"006b\\r\\n?\" "
        "echo_ms=12.480 reply_ms=6.250 total_ms=19.730 complete";
    {
        // The unchanged line must parse. Without this, the altered lines below could be refused
        // for a fault they share and prove nothing about their own change.
        trace_entry entry;
        bool skipped = false;
        std::string error;
        ASSERT_TRUE(parse_trace_line(good, entry, skipped, error)) << error;
    }
    // Changes the first occurrence in a copy of the good line. If `from` is not in it, find gives
    // npos and replace throws std::out_of_range, so a pattern that no longer matches cannot pass
    // unnoticed.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Each altered exchange line has a single fault. In 00\x6 the next character is the backslash
    // of \r, so the second hex digit is lacking; in the wrong-echo case the closing quote stands
    // where the byte should be. The port lines have an unknown event, parity or latency word, or a
    // loss without its detail.
    const std::string bad[] = {
        replaced("2024-07-01T14", "2024-13-01T14"),         // no 13th month
        replaced("2024-07-01T14", "2024-02-30T14"),         // no 30 February
        replaced("2024-07-01T14", "0000-07-01T14"),         // no recording was made then
        replaced("2024-07-01T14", "2424-07-01T14"),         // nor will be
        replaced("T14:00", "T24:00"),
        replaced(".123+02:00", ".123Z"),
        replaced(".123+", ".12+"),
        replaced("a0104\\r\" echo", "a0104\\q\" echo"),     // unknown escape
        replaced("006b", "00\\x6"),                          // \x needs two digits
        replaced("006b", "00\tb"),                           // raw control byte
        replaced("echo=\"a0104\\r\"", "echo=\"a0104\\!\""),  // a wrong echo without its byte
        replaced("reply=\"006b\\r\\n?\"", "reply=\"006b"),   // no closing quote
        replaced("echo_ms=12.480", "echo_ms=12.48"),
        replaced("echo_ms=12.480", "echo_ms=-1.000"),
        replaced("reply_ms", "reply_us"),
        replaced("total_ms=19.730", "total_ms=19.73"),
        replaced(" complete", " completed"),
        replaced(" complete", " complete extra"),
        replaced(" complete", ""),
        replaced("sent=", "send="),
        "2024-07-01T14:00:00.123+02:00 port closed device=\"/dev/ttyS0\"",
        "2024-07-01T14:00:00.123+02:00 port opened device=\"/dev/ttyS0\" line=9600-8X1 rx_timeout_ms=500 "
        "tx_timeout_ms=500 low_latency=granted",
        "2024-07-01T14:00:00.123+02:00 port opened device=\"/dev/ttyS0\" line=9600-8N1 rx_timeout_ms=500 "
        "tx_timeout_ms=500 low_latency=maybe",
        "2024-07-01T14:00:00.123+02:00 port lost device=\"/dev/ttyS0\"",
        "just some text",
    };
    for (const std::string& line : bad) {
        trace_entry entry;
        bool skipped = false;
        std::string error;
        EXPECT_FALSE(parse_trace_line(line, entry, skipped, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
        // A refused line must not also be reported as skipped, or a reader could pass over damage
        // as if it were a note.
        EXPECT_FALSE(skipped) << line;
    }
}

TEST(ProtocolTrace, TextSkipsNotesAndACutLastLineButNotACutLineInside) {
    zone_guard zone("UTC0");
    const std::string line = format_exchange_line(sample_read());
    // Half a line without a newline, as left by a writer that stopped in the middle of it.
    const std::string cut = line.substr(0, line.size() / 2);

    std::vector<trace_entry> out;
    std::string error;
    ASSERT_TRUE(parse_trace_text("# a note\n" + line + "\n\n" + line + "\n" + cut, out, error)) << error;
    // Two entries from six pieces: the note, the empty line and the cut end add none, and none of
    // them is an error.
    EXPECT_EQ(out.size(), 2u);

    out.clear();
    // The same cut text with a newline and another line after it is damage inside the trace, so
    // the whole parse fails.
    EXPECT_FALSE(parse_trace_text(line + "\n" + cut + "\n" + line + "\n", out, error));
    // rfind with position 0 can match only at the start, so the message has to begin with the line
    // number, counted from 1.
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    // The entry read before the bad line stays in `out`, and the good third line is not reached. A
    // caller must look at the return value, not at whether entries came back.
    EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace dorvan
