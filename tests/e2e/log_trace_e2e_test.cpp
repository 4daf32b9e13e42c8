// The technician's records end to end: the value log (--log DIR) and the
// protocol trace (--trace FILE) of the real dorvan on an 80x25 tmux terminal
// against the simulated PCU, read back with the project's own CSV and trace
// readers and held against what the pane showed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "records/csv.h"
#include "clock/local_time.h"
#include "tmux_session.h"
#include "trace/protocol_trace.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using csv_table = std::vector<std::vector<std::string>>;

// The console runs in a zone with a negative offset that is not whole hours
// (POSIX form: 3 h 15 min west of UTC), so a time written as UTC, or with
// the offset's sign or minutes lost, shows.
constexpr const char* zone = "TZ=XYZ+3:15";
constexpr int zone_offset_minutes = -(3 * 60 + 15);
constexpr const char* zone_suffix = "-03:15";

// Words pinned in the simulated PCU, so every sweep reads the same values.
const std::vector<std::pair<std::string, std::string>> pinned_hc11 = {
    {"0100", "00ff"}, {"0102", "0064"}, {"0108", "0009"}, {"010a", "1234"}, {"010c", "0200"},
    {"0110", "8000"}, {"010e", "03ff"}, {"0112", "0064"}, {"0104", "0011"}, {"0106", "0009"},
};
const std::vector<std::pair<std::string, std::string>> pinned_tms = {
    {"0010", "0000"}, {"0020", "0016"}, {"0012", "0300"}, {"0030", "ffff"},
};

std::vector<std::string> pinned_options() {
    std::vector<std::string> o;
    for (const auto& [a, w] : pinned_hc11) o.insert(o.end(), {"--set", "hc11 " + a + "=" + w});
    for (const auto& [a, w] : pinned_tms) o.insert(o.end(), {"--set", "tms " + a + "=" + w});
    return o;
}

// The value log's header of the shipped dashboard: the label left of each
// marker and what it reads.
const std::vector<std::string> dashboard_header = {
    "time",
    "Battery (V) [H,0100,A,0]",        "Controller state [H,0108,P,0]",   "Solenoid sup. (V) [H,0102,A,0]",
    "Oil temp. (deg C) [H,010A,C,0]",  "Throttle pos. (V) [H,010C,K,0]",  "Shaft accel (rpm/s) [H,0110,R,0]",
    "Line pressure (V) [H,010E,K,0]",  "Main loop counter [H,0112,R,0]",  "Ignition run [H,0104,B,0]",
    "Shift solenoid A [H,0106,B,0]",   "Brake pedal [H,0104,B,1]",        "Shift solenoid B [H,0106,B,1]",
    "Kickdown [H,0104,B,2]",           "Converter lock-up [H,0106,B,2]",  "Park/neutral [H,0104,B,3]",
    "Check trans. lamp [H,0106,F,3]",  "Overdrive enabled [H,0104,U,4]",  "Overdrive-off lamp [H,0106,F,4]",
    "Sol. A current (V) [T,0010,K,0]", "DSP control state [T,0020,P,0]",  "Pressure sol. (V) [T,0012,K,0]",
    "Current error [T,0030,R,0]",
};

// The shipped fault screen in table order (row by row, left to right): its
// header cell and where its "[" stands.
struct titled_field {
    const char* title;
    int row;
    int col;
};
const std::vector<titled_field> fault_table = {
    {"Battery low [X,0000,F,0]", 5, 15},   {"Sol. A open [X,0001,F,0]", 5, 42},  {"No answer [X,0002,F,0]", 5, 67},
    {"Battery high [X,0000,F,1]", 6, 15},  {"Sol. A short [X,0001,F,1]", 6, 42}, {"Checksum [X,0002,F,1]", 6, 67},
    {"Sensor supp. [X,0000,F,2]", 7, 15},  {"Sol. B open [X,0001,F,2]", 7, 42},  {"Loop sat. [X,0002,F,2]", 7, 67},
    {"Oil temp sns [X,0000,F,3]", 8, 15},  {"Sol. B short [X,0001,F,3]", 8, 42}, {"PWM temp. [X,0002,F,3]", 8, 67},
    {"Throttle sns [X,0000,F,4]", 9, 15},  {"PC sol. open [X,0001,F,4]", 9, 42}, {"Watchdog [X,0002,F,15]", 9, 67},
    {"Line press. [X,0000,F,5]", 10, 15},  {"PC sol short [X,0001,F,5]", 10, 42},
    {"Output speed [X,0000,F,6]", 11, 15}, {"Lock-up sol. [X,0001,F,6]", 11, 42},
    {"Turbine spd. [X,0000,F,7]", 12, 15}, {"Lamp driver [X,0001,F,7]", 12, 42},
    {"Word 0 [X,0000,R,0]", 14, 9},        {"Word 1 [X,0001,R,0]", 14, 36},      {"Word 2 [X,0002,R,0]", 14, 63},
    {"Fault log entries [X,0003,R,0]", 15, 20}, {"Controller state [H,0108,P,0]", 15, 55},
};

// ---- the screen and the cells

// A field's rendering as the pane shows it, "[" to "]": "[ 15.25]".
std::string shown(const screen_capture& c, int row, int col) {
    const std::string text = c.text_at(row, col, 13);
    const std::size_t close = text.find(']');
    return close == std::string::npos ? text : text.substr(0, close + 1);
}

// The format letter of a header cell: "Battery (V) [H,0100,A,0]" gives 'A'.
char format_of(const std::string& title) {
    static const std::regex identity(R"(\[[HTX],[0-9A-F]+,([A-Z]),\d+\]$)");
    std::smatch m;
    return std::regex_search(title, m, identity) ? m[1].str()[0] : '?';
}

// The cell a value log should hold for a field the pane shows as `text`:
// the value, not the padded text.
std::string cell_for(char format, const std::string& text) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return "<not a rendering: " + text + ">";
    std::string inner = text.substr(1, text.size() - 2);
    const auto first = inner.find_first_not_of(' ');
    inner = first == std::string::npos ? "" : inner.substr(first, inner.find_last_not_of(' ') - first + 1);
    switch (format) {
    case 'A': case 'K': case 'P': return inner;                  // " 15.25" is 15.25, "Drive " is Drive
    case 'B': case 'U': return inner == "ON" ? "1" : inner == "OFF" ? "0" : "<" + inner + ">";
    case 'F': return inner == "X" ? "1" : inner.empty() ? "0" : "<" + inner + ">";
    default: return std::to_string(std::stoi(inner));            // "018" is 18, "-00001" is -1
    }
}

// ---- files

std::vector<fs::path> csv_files(const std::string& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".csv") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Files in dir that were not in `before`.
std::vector<fs::path> new_files(const std::string& dir, const std::set<fs::path>& before) {
    std::vector<fs::path> files;
    for (const fs::path& p : csv_files(dir))
        if (!before.count(p)) files.push_back(p);
    return files;
}

// Records after the header; counted on the raw text, so a row being written
// is not counted before its line break.
std::size_t rows_in(const fs::path& p) {
    const std::string text = read_text(p);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return lines > 0 ? lines - 1 : 0;
}

::testing::AssertionResult parse_log(const fs::path& p, csv_table& out) {
    const std::string text = read_text(p);
    std::string error;
    out.clear();
    if (!parse_csv(text, out, error)) return ::testing::AssertionFailure() << p << ": " << error;
    if (out.empty()) return ::testing::AssertionFailure() << p << " is empty";
    return ::testing::AssertionSuccess();
}

// Every record complete: the file ends with a line break and every line
// break is RFC 4180's CR LF.
::testing::AssertionResult ends_in_crlf_records(const fs::path& p) {
    const std::string text = read_text(p);
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        return ::testing::AssertionFailure() << p << " does not end with CR LF: ..." << text.substr(text.size() - 40);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return ::testing::AssertionFailure() << p << ": a line break without CR at byte " << i;
    return ::testing::AssertionSuccess();
}

std::string csv_line(const std::vector<std::string>& row) {
    std::string line;
    for (const std::string& cell : row) line += (line.empty() ? "" : ",") + cell;
    return line;
}

// ---- times

int64_t unix_ms(system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// "YYYY-MM-DD_HHMMSS" of t in the console's zone.
std::string local_stamp(system_clock::time_point t) {
    const std::time_t local = system_clock::to_time_t(t) + zone_offset_minutes * 60;
    std::tm tm{};
    ::gmtime_r(&local, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H%M%S", &tm);
    return text;
}

// A value log's time cell: ISO 8601 to the millisecond with the zone's
// offset; its instant in ms since 1970, or nothing.
std::optional<int64_t> row_time(const std::string& cell) {
    static const std::regex layout(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    int64_t ms = 0;
    int offset = 0;
    if (!std::regex_match(cell, layout) || !parse_iso8601(cell, ms, offset)) return std::nullopt;
    if (offset != zone_offset_minutes) return std::nullopt;
    return ms;
}

// ---- traces

struct trace_text {
    std::string raw;
    std::vector<trace_entry> entries;
};

// The whole trace; a line cut off at its end (the writer is still at work)
// is left out.
::testing::AssertionResult read_trace(const std::string& path, trace_text& out) {
    out.raw = read_text(path);
    out.entries.clear();
    std::string error;
    if (!parse_trace_text(out.raw, out.entries, error)) return ::testing::AssertionFailure() << path << ": " << error;
    return ::testing::AssertionSuccess();
}

std::vector<exchange_record> exchanges_of(const trace_text& t) {
    std::vector<exchange_record> out;
    for (const trace_entry& e : t.entries)
        if (const auto* x = std::get_if<exchange_record>(&e)) out.push_back(*x);
    return out;
}

// The exchanges before the exit key: the one it cut short, when there was
// one, is the last and is written stopped.
std::vector<exchange_record> exchanges_before_the_exit(const trace_text& t) {
    std::vector<exchange_record> out = exchanges_of(t);
    if (!out.empty() && out.back().result == exchange_result::stopped) out.pop_back();
    for (const exchange_record& x : out)
        EXPECT_NE(x.result, exchange_result::stopped) << "only the last exchange is cut short: " << format_exchange_line(x);
    return out;
}

std::vector<port_event> port_events_of(const trace_text& t) {
    std::vector<port_event> out;
    for (const trace_entry& e : t.entries)
        if (const auto* p = std::get_if<port_event>(&e)) out.push_back(*p);
    return out;
}

std::size_t exchange_count(const std::string& path) {
    trace_text t;
    return read_trace(path, t) ? exchanges_of(t).size() : 0;
}

// The first line of the raw trace that holds `text`.
std::string line_with(const std::string& raw, const std::string& text) {
    const std::size_t at = raw.find(text);
    if (at == std::string::npos) return "";
    const std::size_t begin = raw.rfind('\n', at);
    const std::size_t end = raw.find('\n', at);
    return raw.substr(begin == std::string::npos ? 0 : begin + 1,
                      (end == std::string::npos ? raw.size() : end) - (begin == std::string::npos ? 0 : begin + 1));
}

// The bytes the PCU sent back, in order, whether they were taken as echoes
// or as the reply.
std::string received_bytes(const exchange_record& x) {
    std::string bytes;
    for (const echo_record& e : x.echoes)
        if (e.state == echo_state::matched || e.state == echo_state::wrong) bytes += static_cast<char>(e.received);
    return bytes + x.reply;
}

// The first row of the log holds, in the column of each title, its value.
void expect_first_row(const csv_table& log, const std::map<std::string, std::string>& values) {
    ASSERT_GE(log.size(), 2u) << "a header and a row";
    for (const auto& [title, value] : values) {
        const auto col = std::find(log[0].begin(), log[0].end(), title) - log[0].begin();
        ASSERT_LT(static_cast<std::size_t>(col), log[1].size()) << title;
        EXPECT_EQ(log[1][col], value) << title;
    }
}

class LogTraceE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    }

    session_options here() const { return in_dir(dir.path()).with_env(zone); }

    static void expect_terminal_untouched(tmux_session& s) {
        const terminal_mode mode = s.terminal_after();
        ASSERT_FALSE(mode.before.empty()) << "stty did not run before the program";
        EXPECT_EQ(mode.after, mode.before) << mode.settings;
        EXPECT_EQ(s.query("#{alternate_on}"), "0");
    }

    std::string logs() const { return dir.file("logs"); }

    work_dir dir;
};

// ---- the value log

TEST_F(LogTraceE2e, AValueLogRowHoldsTheValuesTheScreenShowed) {
    pcu_sim sim(dir, pinned_options());
    fs::create_directory(logs());
    const auto before = system_clock::now();
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--log", "logs"}), here());
    ASSERT_NO_FATAL_FAILURE(to_screen(s, dashboard_fields));
    const screen_capture screen = s.capture();
    // Rows are in the file while the console runs: each as its sweep ends.
    ASSERT_TRUE(wait_until([&] {
        const auto files = csv_files(logs());
        return files.size() == 1 && rows_in(files[0]) >= 3;
    }, patience)) << "three rows in the one log while the console runs";
    s.send_text("x");
    ASSERT_EQ(s.wait_exit(patience), 0) << s.capture().text();
    const auto after = system_clock::now();

    const auto files = csv_files(logs());
    ASSERT_EQ(files.size(), 1u);
    // Named after the screen and the local time it started.
    std::set<std::string> names;
    for (auto t = before - std::chrono::seconds(1); t <= after; t += std::chrono::seconds(1))
        names.insert("dash_d_" + local_stamp(t) + ".csv");
    names.insert("dash_d_" + local_stamp(after) + ".csv");
    EXPECT_TRUE(names.count(files[0].filename().string())) << files[0] << " is not named for the local time of "
                                                            << *names.begin() << " to " << *names.rbegin();
    EXPECT_TRUE(ends_in_crlf_records(files[0]));

    csv_table log;
    ASSERT_TRUE(parse_log(files[0], log));
    EXPECT_EQ(log[0], dashboard_header);
    ASSERT_GE(log.size(), 4u);
    // The header is RFC 4180: a name with a comma in it is quoted.
    EXPECT_EQ(read_text(files[0]).rfind("time,\"Battery (V) [H,0100,A,0]\",\"Controller state [H,0108,P,0]\",", 0),
              0u);

    int64_t last = unix_ms(before);
    for (std::size_t r = 1; r < log.size(); ++r) {
        const auto& row = log[r];
        ASSERT_EQ(row.size(), dashboard_header.size()) << "row " << r;
        const std::optional<int64_t> at = row_time(row[0]);
        ASSERT_TRUE(at) << "row " << r << ": time " << row[0] << " is not local ISO 8601 with ms and " << zone_suffix;
        EXPECT_GE(*at, last) << "row " << r << ": " << row[0] << " before the row above it or the start";
        EXPECT_LE(*at, unix_ms(after)) << row[0];
        last = *at;
        for (std::size_t i = 0; i < dashboard_fields.size(); ++i) {
            const field_at& f = dashboard_fields[i];
            const std::string& title = dashboard_header[i + 1];
            EXPECT_EQ(row[i + 1], cell_for(format_of(title), shown(screen, f.row, f.col)))
                << "row " << r << ", " << title << ": the pane showed " << shown(screen, f.row, f.col);
        }
    }
    // What the pinned words are, as numbers and names rather than as text.
    const std::map<std::string, std::string> values = {
        {"Battery (V) [H,0100,A,0]", "15.25"},     {"Solenoid sup. (V) [H,0102,A,0]", "5.98"},
        {"Controller state [H,0108,P,0]", "Drive"}, {"Oil temp. (deg C) [H,010A,C,0]", "18"},
        {"Throttle pos. (V) [H,010C,K,0]", "2.50"}, {"Shaft accel (rpm/s) [H,0110,R,0]", "-32768"},
        {"Main loop counter [H,0112,R,0]", "100"},  {"Ignition run [H,0104,B,0]", "1"},
        {"Brake pedal [H,0104,B,1]", "0"},          {"Overdrive enabled [H,0104,U,4]", "0"},
        {"Check trans. lamp [H,0106,F,3]", "1"},    {"Overdrive-off lamp [H,0106,F,4]", "0"},
        {"Sol. A current (V) [T,0010,K,0]", "0.00"}, {"DSP control state [T,0020,P,0]", "UNDEF"},
        {"Current error [T,0030,R,0]", "-1"},
    };
    expect_first_row(log, values);
}

// The device goes away for longer than a few sweeps and comes back, again
// and again; the console is ended by SIGTERM once the records show a sweep
// made wholly while it was away and full sweeps after it came back. The
// trace of the same run says when the port was lost and reopened. On the
// fault screen the fault words read after a sweep are the next sweep's:
// while they cannot be read, its cells are empty too.
struct away_case {
    const char* name;
    const char* key;  // the screen key pressed after the dashboard, or ""
    const char* stem;  // the screen's log name begins so
};

void PrintTo(const away_case& c, std::ostream* os) { *os << c.name; }

// A time the port was away, as the trace tells it: from a loss to the
// reopening after it (none yet: to the end).
struct away_time {
    int64_t lost = 0;
    int64_t reopened = std::numeric_limits<int64_t>::max();
};

std::vector<away_time> times_away(const std::vector<port_event>& events) {
    std::vector<away_time> away;
    for (const port_event& e : events) {
        const bool open_away = !away.empty() && away.back().reopened == std::numeric_limits<int64_t>::max();
        if (e.kind == port_event_kind::lost && !open_away) away.push_back({unix_ms(e.at)});
        else if (e.kind == port_event_kind::reopened && open_away) away.back().reopened = unix_ms(e.at);
    }
    return away;
}

// How the rows of a log fell against the times away: rows before the first
// loss are full; a row swept wholly while the port was away (the row before
// it written after the loss, this one before the reopening) has every cell
// empty, never a value kept from before; rows after a reopening, outside
// any time away, are counted when full. What breaks the rule is in faults.
struct row_tally {
    int healthy_before = 0, empty_while_away = 0, healthy_after = 0;
    std::vector<std::string> faults;
};

row_tally tally_rows(const csv_table& log, std::size_t width, const std::vector<away_time>& away) {
    row_tally t;
    int64_t previous = 0;
    for (std::size_t r = 1; r < log.size(); ++r) {
        const auto& row = log[r];
        const std::optional<int64_t> at = row.empty() ? std::nullopt : row_time(row[0]);
        if (row.size() != width || !at) {
            t.faults.push_back("row " + std::to_string(r) + " is cut or has no time: " + csv_line(row));
            continue;
        }
        const auto empty = std::count(row.begin() + 1, row.end(), "");
        bool inside = false;
        for (const away_time& a : away) inside = inside || (*at >= a.lost && *at <= a.reopened);
        if (away.empty() || *at < away.front().lost) {
            if (empty != 0) t.faults.push_back("row " + std::to_string(r) + " before the loss: " + csv_line(row));
            ++t.healthy_before;
        } else if (std::any_of(away.begin(), away.end(),
                               [&](const away_time& a) { return previous > a.lost && *at < a.reopened; })) {
            if (empty != static_cast<long>(width - 1))
                t.faults.push_back("row " + std::to_string(r) + " swept while away: " + csv_line(row) + " after " +
                                   csv_line(log[r - 1]));
            ++t.empty_while_away;
        } else if (!inside && *at > away.front().reopened) {
            t.healthy_after += empty == 0;
        }
        previous = *at;
    }
    return t;
}

class LogTraceAway : public LogTraceE2e, public ::testing::WithParamInterface<away_case> {};

TEST_P(LogTraceAway, ReadsThatFailedLeaveEmptyCellsAndAKilledConsoleLeavesWholeRows) {
    const away_case& p = GetParam();
    std::vector<std::string> header = dashboard_header;
    if (*p.key) {
        header = {"time"};
        for (const titled_field& f : fault_table) header.push_back(f.title);
    }
    // A receive time-out a loaded two-core machine keeps to (a read of the
    // device there must not fail). Away, a read fails in two time-outs: a
    // dashboard sweep takes about 5 s, so 12 s away hold a whole sweep
    // whatever the phase; the device goes and comes in a cycle, and should
    // the first time away hold none, the wait goes on to a later one.
    pcu_sim sim(dir, {"--drop-after", "2", "--back-after", "12"});
    fs::create_directory(logs());
    const std::string trace = dir.file("link.trace");
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--rx-timeout", "100", "--log", "logs",
                                   "--trace", trace}),
                   here());
    ASSERT_NO_FATAL_FAILURE(to_screen(s, dashboard_fields));
    if (*p.key) {
        ASSERT_NO_FATAL_FAILURE(load_screen(s, p.key, "fault_d.scn", fault_fields));
    }
    // The log of the screen shown.
    auto screen_logs = [&] {
        std::vector<fs::path> files;
        for (const fs::path& f : csv_files(logs()))
            if (f.filename().string().starts_with(std::string(p.stem) + "_")) files.push_back(f);
        return files;
    };
    // Until a sweep was made wholly while away and three full rows followed
    // a reopening.
    auto swept_away_and_back = [&] {
        trace_text t;
        if (!read_trace(trace, t)) return false;
        const std::vector<away_time> away = times_away(port_events_of(t));
        const auto files = screen_logs();
        csv_table log;
        if (away.empty() || files.size() != 1 || !parse_log(files[0], log)) return false;
        const row_tally rows = tally_rows(log, header.size(), away);
        return rows.empty_while_away > 0 && rows.healthy_after >= 3;
    };
    ASSERT_TRUE(wait_until(swept_away_and_back, 4 * patience))
        << "a sweep made while the port was away, and full rows after it was reopened";
    s.signal(SIGTERM);
    ASSERT_EQ(s.wait_exit(patience), 128 + SIGTERM) << s.capture().text();

    // The trace: opened first, then lost and reopened, each line whole.
    trace_text t;
    ASSERT_TRUE(read_trace(trace, t));
    ASSERT_FALSE(t.raw.empty());
    EXPECT_EQ(t.raw.back(), '\n') << "the last trace line is whole";
    const std::vector<port_event> events = port_events_of(t);
    ASSERT_GE(events.size(), 3u) << t.raw.substr(0, 2000);
    ASSERT_TRUE(std::holds_alternative<port_event>(t.entries.front())) << "the first line is the port opened";
    EXPECT_EQ(events[0].kind, port_event_kind::opened);
    EXPECT_EQ(events[0].device, sim.link());
    EXPECT_EQ(events[1].kind, port_event_kind::lost);
    EXPECT_FALSE(events[1].detail.empty());
    EXPECT_EQ(events[2].kind, port_event_kind::reopened);
    EXPECT_EQ(events[2].device, sim.link());
    EXPECT_EQ(events[2].rx_timeout_ms, 100);
    const std::vector<away_time> away = times_away(events);
    ASSERT_FALSE(away.empty());
    ASSERT_LT(away.front().lost, away.front().reopened);
    EXPECT_NE(line_with(t.raw, " port lost device=\"" + sim.link() + "\" detail=\""), "") << t.raw.substr(0, 2000);
    // While it was away, nothing the link tried went well.
    int failed_between = 0;
    for (const exchange_record& x : exchanges_of(t)) {
        const int64_t at = unix_ms(x.started);
        for (const away_time& a : away) {
            if (at <= a.lost || at >= a.reopened) continue;
            EXPECT_NE(x.result, exchange_result::complete) << format_exchange_line(x);
            ++failed_between;
        }
    }
    EXPECT_GT(failed_between, 0);

    // The log: whole records only, though the console was killed.
    const auto files = screen_logs();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(ends_in_crlf_records(files[0]));
    csv_table log;
    ASSERT_TRUE(parse_log(files[0], log));
    EXPECT_EQ(log[0], header);
    const row_tally rows = tally_rows(log, header.size(), away);
    for (const std::string& fault : rows.faults) ADD_FAILURE() << fault;
    EXPECT_GT(rows.healthy_before, 0);
    EXPECT_GT(rows.empty_while_away, 0) << "no sweep fell wholly between the port lost and reopened";
    EXPECT_GE(rows.healthy_after, 3);
}

INSTANTIATE_TEST_SUITE_P(Screens, LogTraceAway,
                         ::testing::Values(away_case{"dashboard", "", "dash_d"},
                                           away_case{"fault_screen", "f", "fault_d"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTraceE2e, EachScreenLoadStartsANewFileNamedAfterItAndNothingIsOverwritten) {
    std::vector<std::string> options = {"--set", "fword 0=0005", "--set", "fword 1=0080", "--set", "fword 2=8001",
                                        "--set", "fword 3=002a", "--set", "hc11 0108=0004"};
    pcu_sim sim(dir, options);
    fs::create_directory(logs());
    // The names the dashboard's log could take in the next half minute are
    // taken already: by a file, and the next by a symbolic link to a file
    // that must not come to be.
    const std::string victim = dir.file("victim");
    const auto now = system_clock::now();
    for (int sec = -2; sec <= 30; ++sec) {
        const std::string stem = logs() + "/dash_d_" + local_stamp(now + std::chrono::seconds(sec));
        std::ofstream(stem + ".csv") << "planted\n";
        fs::create_symlink(victim, stem + "-2.csv");
    }
    std::set<fs::path> planted;
    for (const auto& e : fs::directory_iterator(logs())) planted.insert(e.path());

    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--log", "logs"}), here());
    ASSERT_NO_FATAL_FAILURE(to_screen(s, dashboard_fields));
    ASSERT_TRUE(wait_until([&] {
        const auto files = new_files(logs(), planted);
        return files.size() == 1 && rows_in(files[0]) >= 2;
    }, patience));
    const fs::path first_dash = new_files(logs(), planted).at(0);

    ASSERT_NO_FATAL_FAILURE(load_screen(s, "f", "fault_d.scn", fault_fields));
    const screen_capture faults = s.capture();
    const std::string first_dash_text = read_text(first_dash);
    std::set<fs::path> seen = planted;
    seen.insert(first_dash);
    ASSERT_TRUE(wait_until([&] {
        const auto files = new_files(logs(), seen);
        return files.size() == 1 && rows_in(files[0]) >= 2;
    }, patience));
    const fs::path fault_log = new_files(logs(), seen).at(0);
    seen.insert(fault_log);

    ASSERT_NO_FATAL_FAILURE(load_screen(s, "d", "dash_d.scn", dashboard_fields));
    ASSERT_TRUE(wait_until([&] {
        const auto files = new_files(logs(), seen);
        return files.size() == 1 && rows_in(files[0]) >= 1;
    }, patience));
    const fs::path second_dash = new_files(logs(), seen).at(0);
    s.send_text("x");
    ASSERT_EQ(s.wait_exit(patience), 0) << s.capture().text();

    // Three new files and nothing planted touched.
    EXPECT_EQ(new_files(logs(), planted).size(), 3u);
    for (const fs::path& p : planted) {
        if (p.string().ends_with("-2.csv")) EXPECT_TRUE(fs::is_symlink(p)) << p;
        else EXPECT_EQ(read_text(p), "planted\n") << p;
    }
    EXPECT_FALSE(fs::exists(victim)) << "a log was created through a symbolic link";

    // Named after the screen, with no character some file systems refuse,
    // past the two names taken.
    const std::regex dash_name(R"(dash_d_\d{4}-\d\d-\d\d_\d{6}-\d+\.csv)");
    const std::regex fault_name(R"(fault_d_\d{4}-\d\d-\d\d_\d{6}\.csv)");
    EXPECT_TRUE(first_dash.filename().string().ends_with("-3.csv")) << first_dash;
    EXPECT_TRUE(std::regex_match(first_dash.filename().string(), dash_name)) << first_dash;
    EXPECT_TRUE(std::regex_match(second_dash.filename().string(), dash_name)) << second_dash;
    EXPECT_TRUE(std::regex_match(fault_log.filename().string(), fault_name)) << fault_log;

    // The first dashboard's file was closed when the fault screen came.
    EXPECT_EQ(read_text(first_dash), first_dash_text);
    for (const fs::path& p : {first_dash, second_dash}) {
        csv_table log;
        ASSERT_TRUE(parse_log(p, log));
        EXPECT_EQ(log[0], dashboard_header) << p;
        EXPECT_GE(log.size(), 2u) << p;
    }

    // The fault screen's log: its own header, and the fault words' bits and
    // words as the pane showed them.
    csv_table log;
    ASSERT_TRUE(parse_log(fault_log, log));
    ASSERT_EQ(log[0].size(), fault_table.size() + 1);
    for (std::size_t i = 0; i < fault_table.size(); ++i) EXPECT_EQ(log[0][i + 1], fault_table[i].title);
    ASSERT_GE(log.size(), 3u);
    for (std::size_t r = 1; r < log.size(); ++r) {
        ASSERT_EQ(log[r].size(), fault_table.size() + 1) << "row " << r;
        EXPECT_TRUE(row_time(log[r][0])) << log[r][0];
        for (std::size_t i = 0; i < fault_table.size(); ++i) {
            const titled_field& f = fault_table[i];
            EXPECT_EQ(log[r][i + 1], cell_for(format_of(f.title), shown(faults, f.row, f.col)))
                << "row " << r << ", " << f.title << ": the pane showed " << shown(faults, f.row, f.col);
        }
    }
    const std::map<std::string, std::string> values = {
        {"Battery low [X,0000,F,0]", "1"}, {"Battery high [X,0000,F,1]", "0"}, {"Sensor supp. [X,0000,F,2]", "1"},
        {"Lamp driver [X,0001,F,7]", "1"}, {"Watchdog [X,0002,F,15]", "1"},     {"Word 1 [X,0001,R,0]", "128"},
        {"Word 2 [X,0002,R,0]", "-32767"}, {"Fault log entries [X,0003,R,0]", "42"},
        {"Controller state [H,0108,P,0]", "Revers"},
    };
    expect_first_row(log, values);
}

// A log directory that cannot be used stops the start with one line, before
// the terminal or the PCU is touched.
struct bad_log_dir_case {
    const char* name;
    const char* message;
};

void PrintTo(const bad_log_dir_case& c, std::ostream* os) { *os << c.name; }

class LogTraceBadLogDir : public LogTraceE2e, public ::testing::WithParamInterface<bad_log_dir_case> {};

TEST_P(LogTraceBadLogDir, StopsTheStartWithOneLine) {
    const bad_log_dir_case& p = GetParam();
    std::ofstream(dir.file("plain-file")) << "not a directory\n";
    pcu_sim sim(dir, {});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--log", p.name}), here());
    ASSERT_EQ(s.wait_exit(patience), 1) << s.capture().text();
    const screen_capture c = s.capture();
    EXPECT_EQ(c.row(1), std::string("dorvan: cannot use log directory ") + p.name + ": " + p.message) << c.text();
    EXPECT_EQ(c.row(2), "") << c.text();
    expect_terminal_untouched(s);
    EXPECT_EQ(sim.stats()["bytes_in"], 0) << "nothing was sent to the PCU";
}

INSTANTIATE_TEST_SUITE_P(Dirs, LogTraceBadLogDir,
                         ::testing::Values(bad_log_dir_case{"no-such-dir", "No such file or directory"},
                                           bad_log_dir_case{"plain-file", "Not a directory"}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// ---- the protocol trace

struct trace_case {
    const char* name;
    std::vector<std::string> sim_options;
    // The battery's read as its trace line shows it: a pattern of the
    // command, echoes and reply, and the result.
    const char* battery_read;
    const char* result;
};

void PrintTo(const trace_case& c, std::ostream* os) { *os << c.name; }

class LogTraceLink : public LogTraceE2e, public ::testing::WithParamInterface<trace_case> {};

TEST_P(LogTraceLink, TheTraceSaysWhatHappenedOnTheLine) {
    const trace_case& p = GetParam();
    const bool healthy = std::string(p.name) == "healthy";
    pcu_sim sim(dir, p.sim_options);
    const std::string trace = dir.file("link.trace");
    const auto before = system_clock::now();
    // A receive time-out a loaded two-core machine keeps to, so a healthy
    // device's echoes are never late.
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--rx-timeout", "100", "--trace", trace}),
                   here());
    if (healthy) {
        ASSERT_NO_FATAL_FAILURE(to_screen(s, dashboard_fields));
    } else {
        ASSERT_NO_FATAL_FAILURE(past_enter(s));
    }
    // Lines are in the file while the console runs: more than a sweep of
    // the dashboard (26) from a healthy device, a few slow failures else.
    const std::size_t lines = healthy ? 30 : 8;
    ASSERT_TRUE(wait_until([&] { return exchange_count(trace) >= lines; }, patience)) << read_text(trace);
    s.send_text("x");
    ASSERT_EQ(s.wait_exit(patience), 0) << s.capture().text();
    const auto after = system_clock::now();

    trace_text t;
    ASSERT_TRUE(read_trace(trace, t));
    ASSERT_FALSE(t.raw.empty());
    EXPECT_EQ(t.raw.back(), '\n');
    // First the port as it was opened, and no other port event.
    ASSERT_TRUE(std::holds_alternative<port_event>(t.entries.front())) << t.raw.substr(0, 300);
    const std::vector<port_event> events = port_events_of(t);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, port_event_kind::opened);
    EXPECT_EQ(events[0].device, sim.link());
    EXPECT_EQ(events[0].baud, 9600);
    EXPECT_EQ(events[0].data_bits, 8);
    EXPECT_EQ(events[0].parity, 'N');
    EXPECT_EQ(events[0].stop_bits, 1);
    EXPECT_EQ(events[0].rx_timeout_ms, 100);
    EXPECT_EQ(events[0].tx_timeout_ms, 100);
    const std::string first_line = t.raw.substr(0, t.raw.find('\n'));
    EXPECT_TRUE(std::regex_match(first_line, std::regex(std::string(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})") +
                                                        zone_suffix + " port opened device=\"" + sim.link() +
                                                        "\" line=9600-8N1 rx_timeout_ms=100 tx_timeout_ms=100 "
                                                        "low_latency=(granted|refused)")))
        << first_line;

    // The battery's read as a technician reads it in a pager.
    const std::string line = line_with(t.raw, " sent=\"a0100\\r\" ");
    const std::regex battery(std::string(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})") + zone_suffix + " " +
                             p.battery_read + R"( echo_ms=\d+\.\d{3} reply_ms=\d+\.\d{3} total_ms=\d+\.\d{3} )" + p.result);
    EXPECT_TRUE(std::regex_match(line, battery)) << line;

    const std::map<std::string, std::string> hc11(pinned_hc11.begin(), pinned_hc11.end());
    const std::map<std::string, std::string> tms(pinned_tms.begin(), pinned_tms.end());
    std::set<std::string> read_back;
    std::string handed_over;  // the TMS320 address of the last hand-over
    for (const exchange_record& x : exchanges_before_the_exit(t)) {
        const std::string line_text = format_exchange_line(x);
        EXPECT_GE(unix_ms(x.started), unix_ms(before)) << line_text;
        EXPECT_LE(unix_ms(x.started), unix_ms(after)) << line_text;
        ASSERT_EQ(x.echoes.size(), x.command.size()) << line_text;
        if (healthy) {
            // Every echo in step, and the reply the pinned word.
            EXPECT_EQ(x.result, exchange_result::complete) << line_text;
            for (std::size_t i = 0; i < x.command.size(); ++i) {
                EXPECT_EQ(x.echoes[i].state, echo_state::matched) << line_text;
                EXPECT_EQ(x.echoes[i].received, static_cast<uint8_t>(x.command[i])) << line_text;
            }
            const std::string address = x.command.size() == 6 ? x.command.substr(1, 4) : "";
            if (x.command.rfind("b2036", 0) == 0 && x.command.size() == 10) {
                handed_over = x.command.substr(5, 4);
                EXPECT_EQ(x.reply, "OK?") << line_text;
            } else if (address == "2010" && tms.count(handed_over)) {
                EXPECT_EQ(x.reply, tms.at(handed_over) + "\r\n?") << "TMS320 " << handed_over << ": " << line_text;
                read_back.insert("tms " + handed_over);
            } else if (hc11.count(address)) {
                EXPECT_EQ(x.reply, hc11.at(address) + "\r\n?") << line_text;
                read_back.insert("hc11 " + address);
            }
        } else {
            // The missing echoes are marked as missing and the exchange is
            // not taken as complete.
            EXPECT_TRUE(x.result == exchange_result::bad_echo || x.result == exchange_result::time_out) << line_text;
            EXPECT_EQ(x.echoes[0].state, echo_state::missing) << line_text;
            EXPECT_NE(line_text.find(" echo=\"\\-"), std::string::npos) << line_text;
            if (p.sim_options[0] == "--silent") {
                EXPECT_EQ(x.result, exchange_result::time_out) << line_text;
                EXPECT_EQ(received_bytes(x), "") << line_text;
            } else if (x.command == "a0100\r" && x.result == exchange_result::bad_echo) {
                // Without echoes the reply came all the same: every byte of
                // it is in the line, the first in the place of an echo.
                EXPECT_EQ(received_bytes(x), "00ff\r\n?") << line_text;
            }
        }
    }
    if (healthy) {
        for (const auto& [a, w] : pinned_hc11) EXPECT_TRUE(read_back.count("hc11 " + a)) << a << " never read";
        for (const auto& [a, w] : pinned_tms) EXPECT_TRUE(read_back.count("tms " + a)) << a << " never read";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, LogTraceLink,
    ::testing::Values(
        trace_case{"healthy", pinned_options(), R"(sent="a0100\\r" echo="a0100\\r" reply="00ff\\r\\n\?")", "complete"},
        trace_case{"no_echo", {"--no-echo", "--set", "hc11 0100=00ff"},
                   R"(sent="a0100\\r" echo="\\-\\-\\-\\-\\-\\!0" reply="0ff\\r\\n\?")", "bad-echo"},
        trace_case{"silent", {"--silent"}, R"(sent="a0100\\r" echo="\\-\\-\\-\\-\\-\\-" reply="")", "time-out"}),
    [](const auto& info) { return std::string(info.param.name); });

// TMS320 hand-overs answered without "OK?": the screen shows the values
// read after the message, the value log leaves their cells empty (they may
// be the values of the address handed over before), and the trace calls
// each such hand-over not answered.
TEST_F(LogTraceE2e, AHandOverNotAnsweredIsShownButNeitherLoggedNorTracedAsAnswered) {
    std::vector<std::string> options = pinned_options();
    options.push_back("--no-ok");
    pcu_sim sim(dir, options);
    fs::create_directory(logs());
    const std::string trace = dir.file("link.trace");
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--log", "logs", "--trace", trace}),
                   here());
    ASSERT_NO_FATAL_FAILURE(to_screen(s, dashboard_fields));
    ASSERT_TRUE(wait_until([&] {
        const auto files = csv_files(logs());
        return files.size() == 1 && rows_in(files[0]) >= 2;
    }, patience)) << "two rows in the log while the console runs";
    const screen_capture screen = s.capture();
    s.send_text("x");
    ASSERT_EQ(s.wait_exit(patience), 0) << s.capture().text();

    csv_table log;
    ASSERT_TRUE(parse_log(csv_files(logs())[0], log));
    ASSERT_GE(log.size(), 3u);
    std::size_t tms_fields = 0;
    for (std::size_t i = 0; i < dashboard_fields.size(); ++i) {
        const field_at& f = dashboard_fields[i];
        const std::string& title = dashboard_header[i + 1];
        const bool tms = title.find("[T,") != std::string::npos;
        if (tms) {
            ++tms_fields;
            EXPECT_FALSE(field_blank(screen, f)) << title << ": the value read is shown";
        }
        for (std::size_t r = 1; r < log.size(); ++r)
            EXPECT_EQ(log[r][i + 1].empty(), tms) << "row " << r << ", " << title << ": \"" << log[r][i + 1] << "\"";
    }
    EXPECT_EQ(tms_fields, 4u);

    trace_text t;
    ASSERT_TRUE(read_trace(trace, t));
    std::size_t hand_overs = 0;
    for (const exchange_record& x : exchanges_before_the_exit(t)) {
        const bool hand_over = x.command.rfind("b2036", 0) == 0;
        hand_overs += hand_over;
        EXPECT_EQ(x.result, hand_over ? exchange_result::not_answered : exchange_result::complete)
            << format_exchange_line(x);
    }
    EXPECT_GE(hand_overs, 8u);
    // As a technician reads it in a pager.
    const std::string line = line_with(t.raw, " sent=\"b20360012\\r\" ");
    EXPECT_NE(line.find(" reply=\"?\" "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), "not-answered") << line;
}

// A trace file that cannot be opened stops the start with one line; a
// symbolic link at its path is never followed.
struct bad_trace_case {
    const char* name;
    const char* message;
};

void PrintTo(const bad_trace_case& c, std::ostream* os) { *os << c.name; }

class LogTraceBadTrace : public LogTraceE2e, public ::testing::WithParamInterface<bad_trace_case> {};

TEST_P(LogTraceBadTrace, StopsTheStartWithOneLine) {
    const bad_trace_case& p = GetParam();
    const std::string name = p.name;
    const std::string target = dir.file("target");
    if (name == "a_directory") fs::create_directory(dir.file("trace"));
    if (name == "a_link_to_a_file") {
        std::ofstream(target) << "kept\n";
        fs::create_symlink(target, dir.file("trace"));
    }
    if (name == "a_dangling_link") fs::create_symlink(target, dir.file("trace"));
    pcu_sim sim(dir, {});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--trace", "trace"}), here());
    ASSERT_EQ(s.wait_exit(patience), 1) << s.capture().text();
    const screen_capture c = s.capture();
    EXPECT_EQ(c.row(1), std::string("dorvan: cannot open trace trace: ") + p.message) << c.text();
    EXPECT_EQ(c.row(2), "") << c.text();
    expect_terminal_untouched(s);
    EXPECT_EQ(sim.stats()["bytes_in"], 0) << "nothing was sent to the PCU";
    if (name == "a_link_to_a_file") {
        EXPECT_EQ(read_text(target), "kept\n");
    }
    if (name == "a_dangling_link") {
        EXPECT_FALSE(fs::exists(target)) << "the trace was created through the link";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LogTraceBadTrace,
                         ::testing::Values(bad_trace_case{"a_directory", "Is a directory"},
                                           bad_trace_case{"a_link_to_a_file", "it is a symbolic link"},
                                           bad_trace_case{"a_dangling_link", "it is a symbolic link"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file size limit (`ulimit -f`) reached by the value log and the trace
// while the console polls: the console goes on, the log stops with its
// message, and both files hold whole rows and lines only.
TEST_F(LogTraceE2e, TheFileSizeLimitLeavesWholeRowsAndLinesAndThePollingGoesOn) {
    pcu_sim sim(dir, {});
    fs::create_directory(logs());
    // 8 blocks: a few kilobytes whatever size the shell's blocks are.
    const std::string command =
        "sh -c " + sh_quote("ulimit -f 8; exec " + dorvan_command({"--port", sim.link(), "--count-ns", "100", "--log",
                                                                     "logs", "--trace", "link.trace"}));
    tmux_session s(command, here());
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    EXPECT_TRUE(s.wait_for("Value log stopped: File too large", patience));

    const field_at& counter = dashboard_field("main loop counter");
    std::string before;
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) {
        if (!field_fetched(c, counter)) return false;
        if (before.empty()) before = c.text_at(counter.row, counter.col, 13);
        return c.text_at(counter.row, counter.col, 13) != before;
    }, "the main loop counter polled on", patience));
    s.send_text("x");
    ASSERT_EQ(s.wait_exit(patience), 0) << s.capture().text();

    const auto files = csv_files(logs());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(ends_in_crlf_records(files[0]));
    csv_table log;
    ASSERT_TRUE(parse_log(files[0], log));
    ASSERT_GT(log.size(), 1u) << "rows before the limit";
    for (const auto& row : log) EXPECT_EQ(row.size(), log[0].size()) << csv_line(row);

    trace_text t;
    ASSERT_TRUE(read_trace(dir.file("link.trace"), t));
    ASSERT_FALSE(t.raw.empty());
    EXPECT_EQ(t.raw.back(), '\n') << "the last line is whole";
    EXPECT_GT(exchanges_of(t).size(), 0u);
}

// `dorvan read` whose records stop part way (the file size limit, the trace
// removed) says which record and why on stderr at its end and exits 6;
// when a read failed as well, the smaller status wins and both are said.
TEST(LogTraceRead, ARecordThatStoppedIsSaidAtTheEndAndExitsSix) {
    work_dir dir;
    fs::create_directory(dir.file("logs"));
    const std::string trace = dir.file("link.trace");
    auto read_with_limit = [&](const std::string& port) {
        const std::string command = "ulimit -f 8; exec " + sh_quote(dorvan_binary) + " read " + port +
                                    " --count-ns 0 --every 0 --count 300 --log " + sh_quote(dir.file("logs")) +
                                    " --trace " + sh_quote(trace) + " H,0100 H,0102 >/dev/null";
        return run_to_end({"/bin/sh", "-c", command}, child_options(), patience);
    };
    const run_result r = read_with_limit("--simulate");
    EXPECT_EQ(r.status, 6) << r.err;
    const auto files = csv_files(dir.file("logs"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(r.err.find("dorvan: value log " + files[0].string() + " stopped: File too large\n"), std::string::npos)
        << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("dorvan: trace " + trace + " incomplete: [0-9]+ lines not "
                                                    "written: File too large\n")))
        << r.err;

    // Reads that failed too (a PCU that never replies): status 3, and the
    // records still said.
    fs::remove(trace);
    fs::remove(files[0]);
    pcu_sim sim(dir, {"--no-reply"});
    const run_result failed = read_with_limit("-p " + sh_quote(sim.link()) + " --rx-timeout 1");
    EXPECT_EQ(failed.status, 3) << failed.err;
    EXPECT_NE(failed.err.find(" stopped: File too large\n"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("dorvan: trace " + trace + " incomplete: "), std::string::npos) << failed.err;
}

TEST(LogTraceRead, ATraceWhoseFileWasRemovedIsSaidIncomplete) {
    work_dir dir;
    const std::string trace = dir.file("link.trace");
    child_process read;
    std::string error;
    ASSERT_TRUE(read.start({dorvan_binary, "read", "--simulate", "--count-ns", "0", "--every", "0.01", "--trace",
                            trace, "H,0100"},
                           child_options().output_to("/dev/null", dir.file("read.err")), error))
        << error;
    ASSERT_TRUE(wait_until([&] { return exchange_count(trace) >= 2; }, patience)) << "lines in the trace";
    ASSERT_EQ(::unlink(trace.c_str()), 0);
    // Until a line more would have gone in, then stopped.
    ASSERT_TRUE(wait_until([&] { return read_text(dir.file("read.err")).find("its file was removed") !=
                                        std::string::npos; },
                           patience))
        << read_text(dir.file("read.err"));
    read.signal(SIGTERM);
    ASSERT_EQ(read.wait_exit(patience), std::optional<int>(128 + SIGTERM));
    const std::string err = read_text(dir.file("read.err"));
    EXPECT_NE(err.find("dorvan: cannot write trace " + trace + ": its file was removed\n"), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(
        err, std::regex("dorvan: trace " + trace + " incomplete: [0-9]+ lines? not written: its file was removed\n")))
        << err;
}

// The console's records stopped by the file size limit: the slot keeps the
// reason of a message that names a long path (the path shortened from its
// front), and the end of the run says each record whole on stderr.
TEST_F(LogTraceE2e, TheConsoleKeepsTheReasonInTheSlotAndSaysItsStoppedRecordsAtTheEnd) {
    pcu_sim sim(dir, {});
    fs::create_directory(logs());
    const std::string sub = "ten_chars_";
    fs::create_directory(dir.file(sub));
    const std::string trace = dir.file(sub + "/link.trace");
    const std::string err = dir.file("console.err");
    const std::string command =
        "sh -c " + sh_quote("ulimit -f 8; exec " + dorvan_command({"--port", sim.link(), "--count-ns", "300", "--log",
                                                                     "logs", "--trace", trace}) +
                            " 2>" + sh_quote(err));
    tmux_session s(command, here());
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    const std::string full = "cannot write trace " + trace + ": File too large";
    ASSERT_GT(full.size(), 65u) << "the test's path is long enough to need shortening";
    EXPECT_TRUE(s.wait_for("cannot write trace .../" + sub + "/link.trace: File too large", 2 * patience))
        << s.capture().text();
    EXPECT_TRUE(s.wait_for("Value log stopped: File too large", 2 * patience)) << s.capture().text();
    s.send_text("x");
    ASSERT_EQ(s.wait_exit(2 * patience), 0) << s.capture().text();

    const std::string said = read_text(err);
    const auto files = csv_files(logs());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(said.find("dorvan: value log " + logs() + "/" + files[0].filename().string() +
                        " stopped: File too large\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(std::regex_search(
        said, std::regex("dorvan: trace " + trace + " incomplete: [0-9]+ lines? not written: File too large\n")))
        << said;
}

// A device as the trace: the PCU's own port (the same pseudo-terminal twice)
// or any other device but /dev/null stops the start; nothing of the trace
// goes down the PCU's line.
struct device_trace_case {
    const char* name;
    const char* message;
};

void PrintTo(const device_trace_case& c, std::ostream* os) { *os << c.name; }

class LogTraceDevice : public LogTraceE2e, public ::testing::WithParamInterface<device_trace_case> {};

TEST_P(LogTraceDevice, IsRefusedAtTheStart) {
    const device_trace_case& p = GetParam();
    pcu_sim sim(dir, {});
    const std::string target = std::string(p.name) == "the_port" ? sim.slave() : "/dev/zero";
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0", "--trace", target}), here());
    ASSERT_EQ(s.wait_exit(patience), 1) << s.capture().text();
    const screen_capture c = s.capture();
    EXPECT_EQ(c.row(1), "dorvan: cannot open trace " + target + ": " + p.message) << c.text();
    expect_terminal_untouched(s);
    EXPECT_EQ(sim.stats()["bytes_in"], 0) << "nothing was sent to the PCU";
}

INSTANTIATE_TEST_SUITE_P(
    Devices, LogTraceDevice,
    ::testing::Values(device_trace_case{"the_port", "it is the PCU's port"},
                      device_trace_case{"dev_zero", "it is a device other than /dev/null"}),
    [](const auto& info) { return std::string(info.param.name); });

// A trace into a pipe that nobody drains takes what fits and never holds
// the polling; the operator is told once. When its reader goes away the
// console goes on as well, and ends as ever with x.
TEST_F(LogTraceE2e, ATracePipeNobodyDrainsOrWhoseReaderWentNeverStopsThePolling) {
    pcu_sim sim(dir, {});
    const std::string fifo = dir.file("trace.pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);
    // A message pause of 1 s, so the message can be seen.
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "100", "--trace", "trace.pipe"}), here());
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    EXPECT_TRUE(s.wait_for("cannot write trace trace.pipe: the reader does not keep up", patience));

    const field_at& counter = dashboard_field("main loop counter");
    auto polled_on = [&] {
        std::string before;
        EXPECT_TRUE(s.wait_for([&](const screen_capture& c) {
            if (!field_fetched(c, counter)) return false;
            if (before.empty()) before = c.text_at(counter.row, counter.col, 13);
            return c.text_at(counter.row, counter.col, 13) != before;
        }, "the main loop counter polled on", patience));
    };
    polled_on();
    ::close(reader);
    reader = -1;
    polled_on();
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
}

}  // namespace
}  // namespace dorvan::e2e

#endif  // DORVAN_BINARY && DORVAN_PCU_SIM
