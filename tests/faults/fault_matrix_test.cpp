// The console against a misbehaving PCU: each fault of the simulated device,
// on the dashboard and on the fault screen, switched on between passes of
// the command loop and off again.
//
// In every case, while the fault is on, a field fetched shows either its
// old value (kept, and the operator is told in the error-message slot in
// that pass) or the PCU's new value, never anything else: no value of an
// earlier or mangled reply. The run neither ends nor hangs (every pass is
// bounded by the time-outs), and once the fault is off every field of the
// screen shows its current value again within two sweeps, after which a
// sweep runs without a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fault_rig.h"

namespace dorvan::faults {
namespace {

enum class outcome {
    kept,   // the old value stays and the pass shows a message
    fresh,  // the fault is absorbed: the new value shows
};

const char* outcome_name(outcome o) { return o == outcome::kept ? "kept" : "fresh"; }

struct fault_case {
    const char* name = "";
    screen_id screen = screen_id::dashboard;
    fault_switches faults = {};
    bool device_away = false;           // goes away mid-reply, comes back when the fault ends
    bool waits = false;                 // the passes spend their time waiting on the line
    bool paced = false;                 // the device moves characters at 9600 baud
    outcome fetched = outcome::kept;    // H and T fields while the fault is on
    outcome fwords = outcome::kept;     // the fault words (fault screen only)
    std::vector<std::string> shown = {};     // each seen at least once while the fault is on
    std::vector<std::string> may_show = {};  // further messages that may come
};

fault_switches silent() { return {.silent = true}; }
fault_switches no_echo() { return {.no_echo = true}; }
fault_switches no_reply() { return {.no_reply = true}; }
// Slower than the receive time-out, and slower but within it.
fault_switches slow_beyond() { return {.slow_char_ms = rx_timeout_ms + rx_timeout_ms / 2}; }
fault_switches slow_within() { return {.slow_char_ms = rx_timeout_ms / 6}; }
fault_switches garbage() { return {.garbage = true}; }
fault_switches nul_bytes() { return {.nul_bytes = true}; }
fault_switches long_replies() { return {.long_replies = true}; }
fault_switches crlf_flood() { return {.crlf_flood = true}; }
fault_switches upper_case() { return {.upper_case = true}; }
fault_switches no_ok() { return {.no_ok = true}; }
fault_switches fword_breaks() { return {.fword_breaks = true}; }
fault_switches after_prompt(const char* text) { return {.after_prompt = text}; }

constexpr screen_id dash = screen_id::dashboard;
constexpr screen_id fault = screen_id::fault_screen;

const std::vector<std::string> time_outs = {msg_getscom_timeout};
// What a line out of step may show besides its time-outs.
const std::vector<std::string> out_of_step = {msg_echo, msg_hex_hc11, msg_ok_part1, msg_hex_tms2, msg_hex_fwords};

constexpr outcome kept = outcome::kept;
constexpr outcome fresh = outcome::fresh;

const fault_case cases[] = {
    // Nothing at all comes back: every echo and the reply time out.
    {.name = "silent", .screen = dash, .faults = silent(), .waits = true, .shown = time_outs, .may_show = {msg_echo}},
    {.name = "silent", .screen = fault, .faults = silent(), .waits = true, .shown = time_outs, .may_show = {msg_echo}},
    // No echo: every character waits out its echo time-out, and the one
    // taken as the echo of the CR is the first of the reply. The reply is
    // still collected (the line stays in step) but not believed.
    {.name = "no_echo", .screen = dash, .faults = no_echo(), .waits = true, .shown = {msg_echo}},
    {.name = "no_echo", .screen = fault, .faults = no_echo(), .waits = true, .shown = {msg_echo}},
    // Echo only: the reply wait times out.
    {.name = "no_reply", .screen = dash, .faults = no_reply(), .waits = true, .shown = time_outs},
    {.name = "no_reply", .screen = fault, .faults = no_reply(), .waits = true, .shown = time_outs},
    // Characters further apart than the receive time-out: replies break off
    // and their late rest comes while later commands are sent.
    {.name = "slow_beyond", .screen = dash, .faults = slow_beyond(), .waits = true, .shown = time_outs,
     .may_show = out_of_step},
    {.name = "slow_beyond", .screen = fault, .faults = slow_beyond(), .waits = true, .shown = time_outs,
     .may_show = out_of_step},
    // Slow, but each character within the time-out: nothing is lost.
    {.name = "slow_within", .screen = dash, .faults = slow_within(), .fetched = fresh, .fwords = fresh},
    {.name = "slow_within", .screen = fault, .faults = slow_within(), .fetched = fresh, .fwords = fresh},
    // A high-bit byte leads every reply and more are mixed in: no word reads.
    {.name = "garbage", .screen = dash, .faults = garbage(), .shown = {msg_hex_hc11, msg_ok_part1, msg_hex_tms2}},
    {.name = "garbage", .screen = fault, .faults = garbage(), .shown = {msg_hex_hc11, msg_hex_fwords}},
    // A NUL leads every reply: the stored text is empty.
    {.name = "nul_bytes", .screen = dash, .faults = nul_bytes(), .shown = {msg_hex_hc11, msg_ok_part1, msg_hex_tms2}},
    {.name = "nul_bytes", .screen = fault, .faults = nul_bytes(), .shown = {msg_hex_hc11, msg_hex_fwords}},
    // More than 30 characters before the prompt: the first 30 are kept and
    // the rest read on to the prompt, so a leading word still reads; the
    // acknowledgement of a hand-over is no longer exactly "OK?".
    {.name = "long_replies", .screen = dash, .faults = long_replies(), .fetched = fresh, .fwords = fresh,
     .shown = {msg_ok_part1}},
    {.name = "long_replies", .screen = fault, .faults = long_replies(), .fetched = fresh, .fwords = fresh},
    // Twelve CR LF pairs before every reply: dropped on the dashboard; on the
    // fault screen each is stored as a blank, and 24 blanks leave no room
    // for the four fault words in the 30 stored characters.
    {.name = "crlf_flood", .screen = dash, .faults = crlf_flood(), .fetched = fresh, .fwords = fresh},
    {.name = "crlf_flood", .screen = fault, .faults = crlf_flood(), .fetched = fresh, .fwords = kept,
     .shown = {msg_hex_fwords}},
    // Upper-case echo and replies: the echo matches case aside, and
    // hexadecimal reads in either case.
    {.name = "upper_case", .screen = dash, .faults = upper_case(), .fetched = fresh, .fwords = fresh},
    {.name = "upper_case", .screen = fault, .faults = upper_case(), .fetched = fresh, .fwords = fresh},
    // A hand-over answered "?" alone: reported, and the read that follows
    // still brings the value (the TMS320 took the address). The fault screen
    // has no TMS320 field.
    {.name = "no_ok", .screen = dash, .faults = no_ok(), .fetched = fresh, .fwords = fresh, .shown = {msg_ok_part1}},
    {.name = "no_ok", .screen = fault, .faults = no_ok(), .fetched = fresh, .fwords = fresh},
    // Line breaks between the fault words: blanks on the fault screen.
    {.name = "fword_breaks", .screen = fault, .faults = fword_breaks(), .fetched = fresh, .fwords = fresh},
    // Text after every prompt, as monitors that end a reply "? " or "?" CR LF:
    // at the line's own pace it arrives once the next command has started,
    // ahead of that command's first echo, and is skipped there.
    {.name = "after_prompt_blank", .screen = dash, .faults = after_prompt(" "), .paced = true, .fetched = fresh,
     .fwords = fresh},
    {.name = "after_prompt_blank", .screen = fault, .faults = after_prompt(" "), .paced = true, .fetched = fresh,
     .fwords = fresh},
    {.name = "after_prompt_crlf", .screen = dash, .faults = after_prompt("\r\n"), .paced = true, .fetched = fresh,
     .fwords = fresh},
    {.name = "after_prompt_crlf", .screen = fault, .faults = after_prompt("\r\n"), .paced = true, .fetched = fresh,
     .fwords = fresh},
    // The device goes away in the middle of a reply and comes back when the
    // fault ends; the port reopens the link by itself.
    {.name = "device_away", .screen = dash, .device_away = true, .waits = true,
     .shown = {msg_getscom_timeout, msg_not_ready}},
    {.name = "device_away", .screen = fault, .device_away = true, .waits = true,
     .shown = {msg_getscom_timeout, msg_not_ready}},
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << screen_name(c.screen) << " " << c.name; }

std::string case_name(const ::testing::TestParamInfo<fault_case>& info) {
    return std::string(screen_name(info.param.screen)) + "_" + info.param.name;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "\"" : ", \"") + s + "\"";
    return out.empty() ? "(none)" : out;
}

class FaultMatrix : public ::testing::TestWithParam<fault_case> {
protected:
    fault_rig rig;
};

TEST_P(FaultMatrix, FieldsKeepTheirValueOrShowTheNewOneAndRecover) {
    const fault_case& c = GetParam();
    const pcu_values before = old_values();
    const pcu_values after = new_values();
    ASSERT_TRUE(rig.start(c.screen, before, c.paced));

    // Healthy: one sweep shows every value, with no message.
    ASSERT_TRUE(rig.sweep());
    ASSERT_EQ(rig.stale_fields(), std::vector<int>{});
    ASSERT_EQ(rig.all_messages, std::vector<std::string>{});
    ASSERT_TRUE(rig.run_to_item(rig.window_start()));

    // The fault comes, then the PCU's values change.
    rig.host().set_faults(c.faults);
    if (c.device_away) {
        const data_item& first = rig.item(rig.st().item);
        const int command_chars = first.loc == 'T' ? 10 : 6;
        rig.tap().cut_after = command_chars + 2;  // its echo and two characters of the reply
        rig.tap().cut = [this] { rig.host().disconnect(); };
    }
    ASSERT_TRUE(rig.pin(after));
    rig.all_messages.clear();

    std::set<outcome> fetched, fwords;
    std::set<std::string> seen;
    std::set<std::string> allowed(c.shown.begin(), c.shown.end());
    allowed.insert(c.may_show.begin(), c.may_show.end());
    const cpu_meter meter;
    for (int n = 0; n < rig.window_passes(); ++n) {
        const int k = rig.st().item;
        const data_item& it = rig.item(k);
        ASSERT_TRUE(rig.pass()) << "the run ended";
        seen.insert(rig.last_messages.begin(), rig.last_messages.end());
        for (const std::string& m : rig.last_messages)
            EXPECT_TRUE(allowed.count(m)) << "pass at item " << k << " showed \"" << m << "\"";

        const std::string old_text = rig.expected(k, before);
        const std::string new_text = rig.expected(k, after);
        ASSERT_NE(old_text, new_text) << "item " << k << " would not show a change";
        if (it.loc == 'H' || it.loc == 'T') {
            const std::string shown = rig.field(k, old_text);
            if (shown == new_text) {
                fetched.insert(outcome::fresh);
            } else {
                EXPECT_EQ(shown, old_text) << "item " << k << " (" << it.loc << std::hex << it.address
                                           << ") shows neither its old nor its new value";
                EXPECT_FALSE(rig.last_messages.empty()) << "item " << k << " kept its value unreported";
                fetched.insert(outcome::kept);
            }
        } else {
            // A fault-word field shows what the last fault-word read left.
            const std::string shown = rig.field(k, old_text);
            EXPECT_TRUE(shown == old_text || shown == new_text) << "item " << k << " shows \"" << shown << "\"";
        }
        if (rig.s().flags.fwords_flag && rig.st().item == 0) {
            // The sweep ended with a read of the fault words.
            const uint16_t* w = rig.s().device.fwords;
            const bool is_new = std::equal(w, w + 4, after.fword);
            const bool is_old = std::equal(w, w + 4, before.fword);
            EXPECT_TRUE(is_new || is_old) << std::hex << w[0] << " " << w[1] << " " << w[2] << " " << w[3];
            if (is_old) {
                EXPECT_FALSE(rig.last_messages.empty()) << "the fault words were kept unreported";
            }
            fwords.insert(is_new ? outcome::fresh : outcome::kept);
        }
    }
    if (c.device_away) {
        EXPECT_EQ(rig.host().stats().disconnects, 1u) << "the device did not go away";
    }
    // Waiting on the line costs no CPU: a spinning wait would show here.
    const double cpu_share = meter.share();
    if (c.waits) {
        EXPECT_LT(cpu_share, 0.25) << "CPU share while waiting on a faulty line";
    }
    RecordProperty("cpu_share", std::to_string(cpu_share));
    EXPECT_EQ(fetched, std::set<outcome>{c.fetched}) << "expected " << outcome_name(c.fetched);
    if (c.screen == fault) {
        EXPECT_EQ(fwords, std::set<outcome>{c.fwords}) << "expected " << outcome_name(c.fwords);
    }
    for (const std::string& m : c.shown) EXPECT_TRUE(seen.count(m)) << "never shown: \"" << m << "\"";
    RecordProperty("messages", joined(std::vector<std::string>(seen.begin(), seen.end())));

    // The fault ends (the device is back): within two sweeps every field
    // shows its current value, and the sweep after that shows no message.
    rig.tap().cut = nullptr;
    rig.host().set_faults({});
    if (c.device_away) {
        std::string error;
        ASSERT_TRUE(rig.host().reconnect(error)) << error;
    }
    ASSERT_TRUE(rig.sweep());
    if (!rig.stale_fields().empty()) {
        ASSERT_TRUE(rig.sweep());
    }
    EXPECT_EQ(rig.stale_fields(), std::vector<int>{}) << "after two sweeps";
    rig.all_messages.clear();
    ASSERT_TRUE(rig.sweep());
    EXPECT_EQ(rig.all_messages, std::vector<std::string>{});
    EXPECT_EQ(rig.stale_fields(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(cases), case_name);

}  // namespace
}  // namespace dorvan::faults
