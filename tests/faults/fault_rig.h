#pragma once
// The console on the simulated PCU over a real pseudo-terminal, driven one
// pass of the command loop at a time, so that a test can switch the PCU's
// faults on and off between passes and look at the operator's screen model.
//
//  - the terminal is scripted (keys from the test), the pacer waits no time
//    and captures the error-message slot at every message pause;
//  - the port is the termios port on the host's link, with short time-outs,
//    behind a tap that can make the device go away after a number of
//    received characters (the middle of a reply);
//  - every value the screens show is pinned in the PCU, so each field has
//    one exact expected rendering; the rig keeps the pinned values in step
//    with the PCU's.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/format_data.h"
#include "serial/termios_port.h"
#include "shell/command_loop.h"
#include "console/pacer.h"
#include "shell/screen_load.h"
#include "shell/session.h"
#include "sim/pty_host.h"
#include "support/scripted_terminal.h"

#ifndef DORVAN_SCREENS_DIR
#error "DORVAN_SCREENS_DIR must name the shipped screens"
#endif

namespace dorvan::faults {

namespace fs = std::filesystem;

// One character; long against the pty's delivery, short for a fast suite.
constexpr int rx_timeout_ms = 30;
constexpr int tx_timeout_ms = 30;

// The operator's messages the fault matrix meets.
constexpr char msg_getscom_timeout[] = "Getccom returned FALSE value: getscom, part 1";
constexpr char msg_echo[] = "Echo missing or wrong: putscom";
constexpr char msg_not_ready[] = "Serial port not ready to send: putccom";
constexpr char msg_no_prompt[] = "No prompt after 512 characters: getscom, part 1";
constexpr char msg_hex_hc11[] = "Hex data not found in Rx buffer: peek_hc11_data";
constexpr char msg_ok_part1[] = "'OK?' not found in Rx buffer: peek_tms_data, part 1";
constexpr char msg_hex_tms2[] = "Hex data not found in Rx buffer: peek_tms_data, part 2";
constexpr char msg_hex_fwords[] = "Hex data not found in Rx buffer: peek_fwords";

// Records every pause; at each message pause it keeps what the slot shows,
// which is what the operator reads while the message stands.
class slot_pacer final : public pacer {
public:
    const session* s = nullptr;
    std::vector<int32_t> counts;
    std::vector<std::string> messages;

    void wait_counts(int32_t count) override {
        counts.push_back(count);
        if (count != message_pause_count || s == nullptr) return;
        std::string slot = s->con.screen().text_at(s->regions.err_msg_row, s->regions.err_msg_col, 65);
        slot.erase(slot.find_last_not_of(' ') + 1);
        messages.push_back(slot);
    }
};

// Forwards to the real port. After `cut_after` more received characters it
// runs `cut` once (the device goes away in the middle of a reply); what the
// port had already read past that character goes with the device, as the
// rest of the reply never came.
class tap_port final : public serial_port {
public:
    explicit tap_port(serial_port& inner) : inner_(inner) {}

    int cut_after = -1;
    std::function<void()> cut;
    int received = 0;

    void program_line() override { inner_.program_line(); }
    bool send_char(uint8_t c) override { return inner_.send_char(c); }
    bool receive_char(uint8_t& c) override {
        const bool ok = inner_.receive_char(c);
        if (!ok) return false;
        ++received;
        if (cut_after > 0 && --cut_after == 0 && cut) {
            cut();
            inner_.discard_pending(std::numeric_limits<int>::max());
        }
        return true;
    }
    discarded_input discard_pending(int max_chars) override { return inner_.discard_pending(max_chars); }

private:
    serial_port& inner_;
};

// The PCU's values as pinned: HC11 words, TMS320 words and fault words.
struct pcu_values {
    std::map<uint16_t, uint16_t> hc11, tms;
    uint16_t fword[4] = {};

    std::vector<std::string> settings() const {
        std::vector<std::string> out;
        char line[40];
        for (const auto& [a, v] : hc11) {
            std::snprintf(line, sizeof line, "hc11 %04x=%04x", a, v);
            out.push_back(line);
        }
        for (const auto& [a, v] : tms) {
            std::snprintf(line, sizeof line, "tms %04x=%04x", a, v);
            out.push_back(line);
        }
        for (int i = 0; i < 4; ++i) {
            std::snprintf(line, sizeof line, "fword %d=%04x", i, fword[i]);
            out.push_back(line);
        }
        return out;
    }
};

// Every value of both screens, and a second set in which each field renders
// differently. The leading digits of some new values are not 0, so that a
// reply that lost its first character reads as a different value.
inline pcu_values old_values() {
    pcu_values v;
    v.hc11 = {{0x0100, 0x00ff}, {0x0102, 0x00c4}, {0x0104, 0x00ff}, {0x0106, 0x00ff}, {0x0108, 0x0006},
              {0x010a, 0x4600}, {0x010c, 0x0200}, {0x010e, 0x0150}, {0x0110, 0x0123}, {0x0112, 0x1000}};
    v.tms = {{0x0010, 0x0100}, {0x0012, 0x0200}, {0x0020, 0x0006}, {0x0030, 0x0040}};
    v.fword[0] = 0x00ff;
    v.fword[1] = 0x00ff;
    v.fword[2] = 0x800f;
    v.fword[3] = 0x0003;
    return v;
}

inline pcu_values new_values() {
    pcu_values v;
    v.hc11 = {{0x0100, 0x0080}, {0x0102, 0x0040}, {0x0104, 0x0000}, {0x0106, 0x0000}, {0x0108, 0x0008},
              {0x010a, 0x5a00}, {0x010c, 0x0300}, {0x010e, 0x0250}, {0x0110, 0xfedc}, {0x0112, 0x2000}};
    v.tms = {{0x0010, 0x0180}, {0x0012, 0x0280}, {0x0020, 0x0008}, {0x0030, 0xffc0}};
    v.fword[0] = 0x4000;
    v.fword[1] = 0x0000;
    v.fword[2] = 0x0000;
    v.fword[3] = 0x0004;
    return v;
}

enum class screen_id { dashboard, fault_screen };

inline const char* screen_name(screen_id s) { return s == screen_id::dashboard ? "dash" : "fault"; }

inline double cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Wall and process CPU time over a stretch of the run.
struct cpu_meter {
    double cpu0 = cpu_seconds();
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    double share() const {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        return wall > 0 ? (cpu_seconds() - cpu0) / wall : 0.0;
    }
};

class fault_rig {
public:
    // Test code calls start() from a gtest fixture and ASSERTs on the result.
    fault_rig() = default;
    ~fault_rig() {
        s_.reset();
        port_.reset();
        host_.reset();
        if (!old_dir_.empty()) fs::current_path(old_dir_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fault_rig(const fault_rig&) = delete;
    fault_rig& operator=(const fault_rig&) = delete;

    // A private directory with the shipped screens, the PCU on a pty behind
    // a link there, the port opened on the link and the screen loaded.
    ::testing::AssertionResult start(screen_id which, const pcu_values& values, bool paced = false) {
        values_ = values;
        std::string pattern = ::testing::TempDir() + "dorvan_faults_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return ::testing::AssertionFailure() << "no temp dir";
        dir_ = pattern;
        for (const char* f : {"dash_d.scn", "fault_d.scn"})
            fs::copy_file(fs::path(DORVAN_SCREENS_DIR) / f, dir_ / f);
        old_dir_ = fs::current_path();
        fs::current_path(dir_);

        host_options o;
        o.link_path = (dir_ / "pcu").string();
        o.settings = values.settings();
        o.paced = paced;
        std::string error;
        host_ = pty_host::start(o, error);
        if (!host_) return ::testing::AssertionFailure() << "pcu: " << error;
        port_ = termios_port::open(o.link_path, port_settings{rx_timeout_ms, tx_timeout_ms}, error);
        if (!port_) return ::testing::AssertionFailure() << "port: " << error;
        tap_ = std::make_unique<tap_port>(*port_);
        s_ = std::make_unique<session>(con_, *tap_, pace_);
        pace_.s = s_.get();

        // Start-up as the program does it: the dashboard, Enter at the wait.
        s_->flags = screen_flags{};
        term_.type("\r");
        if (!screen_load(*s_)) return ::testing::AssertionFailure() << "dashboard did not load";
        if (which == screen_id::fault_screen) {
            term_.type("f\r");
            if (!pass()) return ::testing::AssertionFailure() << "fault screen did not load";
            if (s_->flags.fwords_flag != 1) return ::testing::AssertionFailure() << "not the fault screen";
        }
        return ::testing::AssertionSuccess();
    }

    session& s() { return *s_; }
    const session& s() const { return *s_; }
    pty_host& host() { return *host_; }
    tap_port& tap() { return *tap_; }
    slot_pacer& pace() { return pace_; }
    loop_state& st() { return st_; }
    int items() const { return s_->items.num_data_items; }
    const data_item& item(int k) const { return s_->items.di[k]; }
    const pcu_values& values() const { return values_; }

    // One pass of the command loop; false when the run ended (it must not).
    // The messages of the pass are left in last_messages.
    bool pass() {
        pace_.messages.clear();
        run_end end;
        const bool over = command_pass(*s_, st_, end);
        last_messages = pace_.messages;
        for (const std::string& m : last_messages) all_messages.push_back(m);
        return !over;
    }
    std::vector<std::string> last_messages;
    std::vector<std::string> all_messages;

    // Passes until the current item is k (at most two sweeps).
    bool run_to_item(int k) {
        for (int n = 0; n < 2 * items() + 1; ++n) {
            if (st_.item == k) return true;
            if (!pass()) return false;
        }
        return st_.item == k;
    }
    // One full sweep from the current item round to it again.
    bool sweep() {
        for (int n = 0; n < items(); ++n)
            if (!pass()) return false;
        return true;
    }

    // Pins new values in the PCU and in the rig's view of it.
    ::testing::AssertionResult pin(const pcu_values& v) {
        for (const std::string& line : v.settings()) {
            std::string error;
            if (!host_->apply_setting(line, error)) return ::testing::AssertionFailure() << line << ": " << error;
        }
        values_ = v;
        return ::testing::AssertionSuccess();
    }

    // The PCU's value behind an item, as pinned in `v`.
    static uint16_t value_of(const data_item& it, const pcu_values& v) {
        switch (it.loc) {
        case 'H': return v.hc11.at(it.address);
        case 'T': return v.tms.at(it.address);
        case 'X': return v.fword[it.address & 3];
        default: return 0;
        }
    }
    static std::string render(const data_item& it, uint16_t value) {
        data_item copy = it;
        copy.data = value;
        format_data(copy);
        return copy.disp_str;
    }
    std::string expected(int k, const pcu_values& v) const { return render(item(k), value_of(item(k), v)); }
    // What the operator sees in item k's field, as long as `like` is.
    std::string field(int k, const std::string& like) const {
        return s_->con.screen().text_at(item(k).scn.row, item(k).scn.col, static_cast<int>(like.size()));
    }
    std::string field(int k) const { return field(k, expected(k, values_)); }

    // Items whose field does not show the rendering of the current value.
    std::vector<int> stale_fields() const {
        std::vector<int> out;
        for (int k = 0; k < items(); ++k)
            if (field(k) != expected(k, values_)) out.push_back(k);
        return out;
    }

    // The passes of a screen while a fault is on. On the dashboard: two
    // TMS320 fields, the wrap of the sweep and four HC11 fields, among them
    // values whose leading digit is not 0. On the fault screen: a whole
    // sweep (its one HC11 field and the fault words read after it) and the
    // pass after it, which shows what that read left.
    int window_start() const { return s_->flags.fwords_flag ? 0 : items() - 2; }
    int window_passes() const { return s_->flags.fwords_flag ? items() + 1 : 6; }

private:
    fs::path dir_, old_dir_;
    std::unique_ptr<pty_host> host_;
    std::unique_ptr<termios_port> port_;
    std::unique_ptr<tap_port> tap_;
    testing::scripted_terminal term_;
    console con_{term_};
    slot_pacer pace_;
    std::unique_ptr<session> s_;
    loop_state st_;
    pcu_values values_;
};

}  // namespace dorvan::faults
