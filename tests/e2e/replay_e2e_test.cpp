// A recorded session watched again: pcu-sim --replay with a protocol trace,
// the real dorvan on an 80x25 tmux terminal, read back as the operator sees
// the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tmux_session.h"
#include "trace/protocol_trace.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

// What the dashboard asks for in one sweep, in the order of its fields, and
// the words the recorded PCU answered; a TMS320 field is its hand-over and
// its read.
struct recorded_read {
    // The value 'T' makes record_sweep write a hand-over and a read; any other letter is written
    // as a plain HC11 read.
    char loc;
    // Four hex digits that are pasted into the command text: after "a" for an HC11 word, after
    // "b2036" for a TMS320 one.
    const char* address;
    // Four hex digits without line end or prompt; record_sweep adds "\r\n?" to make the full
    // reply.
    const char* word;
};

// Builds 22 entries, 18 for HC11 words and 4 for TMS320 words. They follow the fields asked for,
// not distinct addresses, so the pair 0104 and 0106 stands here five times. The battery pointer is
// stored and not copied, so the text must outlive the vector; the callers pass string literals.
std::vector<recorded_read> dashboard_sweep(const char* battery) {
    return {
        {'H', "0100", battery}, {'H', "0108", "0009"}, {'H', "0102", "0064"}, {'H', "010a", "1234"},
        {'H', "010c", "0200"},  {'H', "0110", "8000"}, {'H', "010e", "03ff"}, {'H', "0112", "0064"},
        {'H', "0104", "0011"},  {'H', "0106", "0009"}, {'H', "0104", "0011"}, {'H', "0106", "0009"},
        {'H', "0104", "0011"},  {'H', "0106", "0009"}, {'H', "0104", "0011"}, {'H', "0106", "0009"},
        {'H', "0104", "0011"},  {'H', "0106", "0009"}, {'T', "0010", "0000"}, {'T', "0020", "0016"},
        {'T', "0012", "0300"},  {'T', "0030", "ffff"},
    };
}

// Builds an exchange in which each command character, the closing "\r" included, came back as its
// own echo. The result field is left at its default, which silent() then overrides. Both times are
// fixed whatever the command's length, so the ten-character hand-over carries the same ones as a
// read.
exchange_record in_step(const std::string& command, const std::string& reply) {
    exchange_record r;
    r.started = wall_clock::now();
    r.command = command;
    for (char c : command) r.echoes.push_back({echo_state::matched, static_cast<uint8_t>(c)});
    r.reply = reply;
    r.echo_time = std::chrono::microseconds{12500};  // 6 characters and their echoes at 9600 baud
    // A read's reply such as "00ff\r\n?" is 7 characters, or 70 bits with start and stop bits,
    // which take about 7.3 ms at 9600 baud.
    r.reply_time = std::chrono::microseconds{7300};
    return r;
}

// The read of an HC11 word while the PCU said nothing at all.
exchange_record silent(const std::string& command) {
    exchange_record r = in_step(command, "");
    // The echo list keeps its length and only its entries change, so the trace holds one missing
    // echo for each character sent.
    for (echo_record& e : r.echoes) e = {echo_state::missing, 0};
    r.result = exchange_result::time_out;
    return r;
}

void record_sweep(std::ofstream& out, const std::vector<recorded_read>& sweep, bool battery_silent = false) {
    for (const recorded_read& r : sweep) {
        // The entry {'H', "0108", "0009"} becomes "a0108\r" answered by "0009\r\n?". The entry
        // {'T', "0020", "0016"} becomes "b20360020\r" answered by "OK?", then "a2010\r" answered
        // by "0016\r\n?".
        const std::string read = r.loc == 'T' ? std::string("a2010\r") : "a" + std::string(r.address) + "\r";
        // The hand-over has to come before its read: the read is "a2010" for each TMS320 entry, so
        // the address is found in the hand-over alone.
        if (r.loc == 'T') out << format_exchange_line(in_step("b2036" + std::string(r.address) + "\r", "OK?")) << "\n";
        // Only the read of 0100 goes unanswered. The battery word given to the sweep is then not
        // written, while the other reads keep their replies.
        if (battery_silent && std::string(r.address) == "0100") out << format_exchange_line(silent(read)) << "\n";
        else out << format_exchange_line(in_step(read, std::string(r.word) + "\r\n?")) << "\n";
    }
}

class DorvanReplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    }

    // Takes 13 columns, wider than the bracketed texts, so stray characters left behind a value
    // are compared too.
    static std::string field_text(const screen_capture& c, const field_at& f) { return c.text_at(f.row, f.col, 13); }

    // Holds the traces and is the console's working directory. As a fixture member it outlives the
    // simulator and the session, which are locals of the test.
    work_dir dir;
};

TEST_F(DorvanReplay, TheDashboardShowsTheRecordedValuesSweepAfterSweep) {
    const std::string trace = dir.file("drive.trace");
    {
        // The inner block closes the stream, so the whole trace is flushed to disk before the
        // simulator is started on it.
        std::ofstream out(trace);
        // The two words scale alike: 0xff is 255 counts for 15.25 V and 0x64 is 100 counts for
        // 5.98 V, about 0.0598 V a count.
        out << "# two sweeps of the dashboard: the battery at 15.25 V, then at 5.98 V\n";
        record_sweep(out, dashboard_sweep("00ff"));
        record_sweep(out, dashboard_sweep("0064"));
    }
    pcu_sim sim(dir, {"--replay", trace, "--speed", "4"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) { return all_fetched(c, dashboard_fields); },
                           "the dashboard with every field fetched", patience));

    // The battery is left out because it differs between the sweeps; the values here are the same
    // in both, so it does not matter which sweep the capture falls in. Words with the top bit set
    // are shown signed: 8000 as -32768 and ffff as -1. On the 5 V fields 03ff gives 5.00, 0300
    // gives 3.75 and 0200 gives 2.50.
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"solenoid supply", "[  5.98]"},   {"controller state", "[Drive ]"},  {"oil temperature", "[ 018]"},
        {"throttle", "[ 2.50]"},           {"shaft acceleration", "[-32768]"}, {"line pressure", "[ 5.00]"},
        {"main loop counter", "[000100]"}, {"ignition run", "[ON  ]"},        {"brake pedal", "[OFF ]"},
        {"overdrive enabled", "[OFF ]"},   {"shift solenoid A", "[ON  ]"},    {"check lamp", "[ X ]"},
        {"overdrive-off lamp", "[   ]"},   {"solenoid A current", "[ 0.00]"}, {"DSP control state", "[UNDEF ]"},
        {"pressure solenoid", "[ 3.75]"},  {"current error", "[-00001]"},
    };
    const screen_capture screen = s.capture();
    for (const auto& [name, text] : expected) {
        std::string want = text;
        // "[  5.98]" has 8 characters and gets 5 blanks, to match the 13 columns field_text reads.
        want.resize(13, ' ');
        EXPECT_EQ(field_text(screen, dashboard_field(name)), want) << name << "\n" << screen.text();
    }
    // The battery as the one sweep and then the other recorded it, round
    // and round.
    const field_at& battery = dashboard_field("battery");
    // 5.98 is recorded in the second sweep only, so the 15.25 awaited after it shows that the
    // trace has started over.
    for (const char* volts : {"[  5.98]", "[ 15.25]", "[  5.98]"}) {
        EXPECT_TRUE(s.wait_for([&](const screen_capture& c) { return c.text_at(battery.row, battery.col, 8) == volts; },
                               std::string("the battery at ") + volts, patience));
    }
    // One sweep is 26 exchanges: 18 HC11 reads, plus 4 TMS320 reads of two exchanges each.
    EXPECT_GE(sim.stats()["exchanges"], 2 * 26);
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
}

// Every kind of line the console writes reads back for a replay: a raw TCP
// port's opened line, bytes discarded and skipped before a command, and the
// note of lines that could not be written.
TEST_F(DorvanReplay, ATraceWithEveryKindOfLineTheConsoleWritesIsReplayed) {
    const std::string trace = dir.file("mixed.trace");
    {
        std::ofstream out(trace);
        port_event opened;
        opened.at = wall_clock::now();
        opened.device = "socket://127.0.0.1:4001";
        opened.line_set = false;
        opened.rx_timeout_ms = 500;
        opened.tx_timeout_ms = 500;
        out << format_port_line(opened) << "\n";
        // This extra battery read carries the same word as the sweep written below, so the field
        // shows 15.25 whichever of the two answers it.
        exchange_record late = in_step("a0100\r", "00ff\r\n?");
        late.discarded = "12?\r\n";
        late.skipped = " \r\n";
        out << format_exchange_line(late) << "\n";
        out << "# 3 lines not written: the reader does not keep up\n";
        record_sweep(out, dashboard_sweep("00ff"));
    }
    pcu_sim sim(dir, {"--replay", trace});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    const field_at& battery = dashboard_field("battery");
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) {
        return all_fetched(c, dashboard_fields) && c.text_at(battery.row, battery.col, 8) == "[ 15.25]";
    }, "the dashboard as recorded", patience));
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
}

TEST_F(DorvanReplay, ARecordedSilenceShowsTheTimeOutAgain) {
    const std::string trace = dir.file("fault.trace");
    {
        std::ofstream out(trace);
        // With battery_silent set, the sweep's first exchange is the one that times out and the 21
        // reads after it are answered.
        record_sweep(out, dashboard_sweep("00ff"), true);
    }
    pcu_sim sim(dir, {"--replay", trace});
    tmux_session s(dorvan_command({"--port", sim.link(), "--rx-timeout", "50", "--count-ns", "20"}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    const std::string message = "Getccom returned FALSE value: getscom, part 1";
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) {
        // The message is exactly 45 characters long, so the whole slot is compared. The menu on
        // row 24 must stand in the same capture.
        return c.row(24) == command_menu && c.text_at(dashboard_slot_row, dashboard_slot_col, 45) == message;
    }, "the time-out in the slot", patience));
    // The reads that went well then still show their recorded values.
    const field_at& throttle = dashboard_field("throttle");
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) { return c.text_at(throttle.row, throttle.col, 7) == "[ 2.50]"; },
                           "the throttle as recorded", patience));
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
}

}  // namespace
}  // namespace dorvan::e2e

#endif
