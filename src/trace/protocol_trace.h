#pragma once
// The protocol trace: one line of plain text per exchange and per port
// event, so that grep, awk and a pager read it well. Formatting and parsing
// are pure; trace_writer.h puts the lines into a file.
//
// An exchange:
//
//   2024-07-01T14:00:00.123+02:00 sent="a0104\r" echo="a0104\r" reply="006b\r\n?" echo_ms=12.480 reply_ms=6.250 total_ms=18.730 complete
//
//   - the local time the command started, ISO 8601 with milliseconds and the
//     UTC offset;
//   - sent: the command; echo: each character's echo as it came, where \-
//     marks an echo that did not come, \!X a wrong echo X (X as below) and
//     \. a character the port did not take; reply: every byte after the
//     echoes as it came;
//   - in these quoted texts a printable ASCII character stands for itself,
//     except \\ for a backslash and \" for a double quote; CR, LF and tab are
//     \r, \n and \t, and every other byte is \xHH (two lower-case digits);
//   - echo_ms, reply_ms: how long the echoes and the reply took, and
//     total_ms the whole exchange, the line read until quiet after a reply
//     out of step included; in milliseconds with three decimals (a line
//     without total_ms, from an older trace, reads back with the sum);
//   - the result: complete, time-out, no-prompt, bad-echo, not-sent,
//     not-answered (a reply in step, but not the "OK?" a hand-over wants),
//     exchange-time-out (past the exchange's own deadline) or stopped (cut
//     short for the program's end);
//   - then, only when there were any, the bytes that came before the
//     command's first echo and were not part of this exchange, escaped as
//     the reply: discarded="..." (stale input thrown away before the command
//     was sent; its first 256 bytes, with discarded_bytes=N after it when
//     more went) and skipped="..." (the late tail of an earlier reply).
//
// A port event:
//
//   2024-07-01T14:00:00.001+02:00 port opened device="/dev/ttyUSB0" line=9600-8N1 rx_timeout_ms=500 tx_timeout_ms=500 low_latency=granted
//   2024-07-01T14:03:10.420+02:00 port lost device="/dev/ttyUSB0" detail="hang-up"
//   2024-07-01T14:03:12.000+02:00 port refused device="rfc2217://pcu:2217" detail="the server closed the connection"
//   2024-07-01T14:03:15.002+02:00 port reopened device="/dev/ttyUSB0" line=9600-8N1 rx_timeout_ms=500 tx_timeout_ms=500 low_latency=refused
//   2024-07-01T14:05:00.000+02:00 port opened device="socket://127.0.0.1:4001" rx_timeout_ms=500 tx_timeout_ms=500
//
// Each says what was done: line= only when the line settings were
// programmed (a raw TCP port leaves them to its server), low_latency= only
// when the serial driver was asked. A device server asked to set the line
// (rfc2217) gets line= as far as it confirmed it: the settings it answered,
// or line=unconfirmed when it refused or did not answer every one.
//
// Parsing takes exactly these lines back, and also blank lines and lines
// starting with '#' (notes a technician added), which give nothing.
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "serial/link_records.h"

namespace dorvan {

using trace_entry = std::variant<exchange_record, port_event>;

// The line for one record, without its line break. Times are written to
// the millisecond and durations to the microsecond; that is what parsing
// gives back.
std::string format_exchange_line(const exchange_record& record);
// The same appended to `line`, which a writer reuses, so that a line costs
// no allocation once the buffer has grown to it.
void append_exchange_line(const exchange_record& record, std::string& line);
std::string format_port_line(const port_event& event);

// Bytes as they stand in the quoted texts of a trace line, and back. False
// with a reason when the text is not such an escaped text.
std::string escape_trace_bytes(std::string_view bytes);
bool unescape_trace_bytes(std::string_view text, std::string& out, std::string& error);

// One line (without its line break). True with `out` set, or true with
// `skipped` set for a blank or '#' line; false with a reason.
bool parse_trace_line(std::string_view line, trace_entry& out, bool& skipped, std::string& error);

// Every line of a trace, in order. A last line without its line break that
// does not parse is left out: the recording stopped while it was written.
// False with "line N: reason" at the first bad line (`out` then holds the
// entries before it).
bool parse_trace_text(std::string_view text, std::vector<trace_entry>& out, std::string& error);
// The same, each entry handed to `take` as it is read, so that a long trace
// need not be held as records all at once.
bool parse_trace_text(std::string_view text, const std::function<void(trace_entry&)>& take, std::string& error);

// The largest trace file read back. A line is about 130 bytes, so the
// bound holds hours of polling at 9600 baud.
constexpr std::size_t max_trace_file_bytes = std::size_t{64} << 20;

// Reads (a regular file of at most max_trace_file_bytes, as
// infile/whole_file.h reads) and parses a trace file; the error names the
// file.
bool read_trace_file(const std::string& path, std::vector<trace_entry>& out, std::string& error);
bool read_trace_file(const std::string& path, const std::function<void(trace_entry&)>& take, std::string& error);

}  // namespace dorvan
