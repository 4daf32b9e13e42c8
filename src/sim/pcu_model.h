#pragma once
// The simulated PCU's HC11 command monitor, as a pure model: feed it the
// bytes the console sends and it returns the bytes the PCU sends back. No
// clock is read here; the caller sets the time (seconds since power-up) that
// drives the animated contents, so the same bytes at the same times give the
// same answers.
//
// Every received character is echoed (CR as CR). A CR executes the line:
//
//   aHHHH       read the HC11 word at HHHH   -> "0104" CR LF "?"
//   bHHHHWWWW   write WWWW at HHHH            -> "OK?"
//   c           the four fault words          -> "0000 0001 8000 0003" CR LF "?"
//   0WWWW       echo test                     -> "0aa55" CR LF "?"
//   anything else (also an empty line)        -> "?"
//
// Command letters are lower case; hexadecimal digits may be either case and
// the numbers must have exactly four digits. Backspace and DEL remove the last
// character of the line; LF is echoed and otherwise ignored.
//
// The TMS320 is reached through three HC11 locations: a write to 0x2036 sets
// the TMS320 address register; a read of 0x2010 returns the TMS320 word at
// that address (a write there stores one); a read of 0x2012 returns the
// address the TMS320 received in its low byte, 0x12 in its high byte. Any
// other write pins the HC11 word. Memory map: src/sim/README.md.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "sim/fault_switches.h"
#include "sim/pcu_values.h"
#include "sim/reply_shaping.h"

namespace dorvan {

class pcu_model {
public:
    fault_switches faults;

    void set_time(double seconds) { now_ = seconds; }
    void advance(double seconds) { now_ += seconds; }
    double time() const { return now_; }

    // The bytes sent back for one received byte, or for a run of them.
    std::string feed(uint8_t c);
    std::string feed(std::string_view bytes);

    // What the monitor's commands see at the current time.
    uint16_t read_hc11(uint16_t address) const;
    void write_hc11(uint16_t address, uint16_t value);
    uint16_t read_tms(uint16_t address) const;
    uint16_t fault_word(int index) const;
    uint16_t tms_address() const { return tms_address_; }

    // A pinned value is read as given and no longer animates.
    void pin(const value_setting& v);
    void unpin_all();

    // Forgets a half-received command line (the line dropped and came back).
    void reset_line() { line_.clear(); }

    // Commands executed (one per CR received).
    uint64_t exchanges() const { return exchanges_; }

private:
    reply execute(std::string_view line);

    double now_ = 0.0;
    std::string line_;
    std::map<uint16_t, uint16_t> hc11_pins_;
    std::map<uint16_t, uint16_t> tms_pins_;
    std::map<int, uint16_t> fword_pins_;
    uint16_t tms_address_ = 0;
    uint32_t noise_ = 0x2545f491u;
    uint64_t exchanges_ = 0;
};

}  // namespace dorvan
