/*
 * Bytes collect in a line buffer until a CR runs them as one command; the echo, then any reply,
 * come back as one string after the fault switches have shaped them. Reads take a pinned value
 * first and otherwise compute the default for the current time, so the caller sets the time before
 * it feeds a byte. Console writes land in the same pin tables as settings from outside.
 */
#include "sim/pcu_model.h"

#include <cstdio>

#include "sim/hex_word.h"
#include "sim/pcu_animation.h"
#include "sim/tms_window.h"

namespace dorvan {
namespace {

constexpr uint16_t tms_echo_high_byte = 0x1200;

// A longer line cannot be a command; keeping the rest would only cost memory.
constexpr size_t max_line = 32;

// A command's numbers have exactly four digits.
bool hex4(std::string_view s, uint16_t& out) { return s.size() == 4 && parse_hex_word(s, out); }

std::string word_text(uint16_t w) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(w));
    return buf;
}

}  // namespace

std::string pcu_model::feed(uint8_t c) {
    std::string out = shape_echo(c, faults);
    switch (c) {
    case '\r': {
        const reply r = execute(line_);
        line_.clear();
        out += shape_reply(r, faults, noise_);
        break;
    }
    case '\n':
        break;
    case 0x08:
    case 0x7f:
        if (!line_.empty()) line_.pop_back();
        break;
    default:
        // The 33 NULs stand for an overlong line: at that size no later byte is appended, and a
        // leading NUL matches no command letter. A few backspaces do not revive the line, since
        // the first NUL is still in front.
        if (line_.size() < max_line) line_ += static_cast<char>(c);
        else line_ = std::string(max_line + 1, '\0');  // too long: an error at CR
        break;
    }
    return out;
}

std::string pcu_model::feed(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += feed(static_cast<uint8_t>(c));
    return out;
}

reply pcu_model::execute(std::string_view line) {
    ++exchanges_;
    if (line.empty()) return {};
    const char letter = line.front();
    const std::string_view args = line.substr(1);
    uint16_t a = 0, w = 0;

    if (letter == 'a' && hex4(args, a)) return {reply_kind::value, word_text(read_hc11(a))};

    if (letter == 'b' && args.size() == 8 && hex4(args.substr(0, 4), a) && hex4(args.substr(4), w)) {
        write_hc11(a, w);
        // The write has already taken effect here; only its OK is withheld, and the default reply
        // is the one an unknown command gets.
        if (a == tms_address_register && faults.no_ok) return {};
        return {reply_kind::ack, "OK"};
    }

    if (letter == 'c' && args.empty()) {
        const char* sep = faults.fword_breaks ? "\r\n" : " ";
        std::string text;
        for (int i = 0; i < 4; ++i) text += (i ? sep : "") + word_text(fault_word(i));
        return {reply_kind::value, text};
    }

    // The line itself is the reply text, so the digits keep their case: 0Aa55 gives 0Aa55.
    if (letter == '0' && hex4(args, w)) return {reply_kind::value, std::string(line)};

    return {};
}

uint16_t pcu_model::read_hc11(uint16_t address) const {
    // Pins also come before the three window registers, so a pin on one of them hides its live
    // value.
    if (const auto p = hc11_pins_.find(address); p != hc11_pins_.end()) return p->second;
    switch (address) {
    case tms_data_register: return read_tms(tms_address_);
    // With the address at 0x0345 this reads 0x1245.
    case tms_address_echo: return uint16_t(tms_echo_high_byte | (tms_address_ & 0x00ff));
    case tms_address_register: return tms_address_;
    default: return hc11_default(address, now_);
    }
}

void pcu_model::write_hc11(uint16_t address, uint16_t value) {
    switch (address) {
    case tms_address_register: tms_address_ = value; break;
    // Stores a pin at the current TMS320 address, so that word stops animating.
    case tms_data_register: tms_pins_[tms_address_] = value; break;
    case tms_address_echo: break;  // read-only
    default: hc11_pins_[address] = value; break;
    }
}

uint16_t pcu_model::read_tms(uint16_t address) const {
    if (const auto p = tms_pins_.find(address); p != tms_pins_.end()) return p->second;
    return tms_default(address, now_);
}

uint16_t pcu_model::fault_word(int index) const {
    if (const auto p = fword_pins_.find(index); p != fword_pins_.end()) return p->second;
    return fword_default(index, now_);
}

void pcu_model::pin(const value_setting& v) {
    switch (v.space) {
    case memory_space::hc11: hc11_pins_[v.address] = v.value; break;
    case memory_space::tms: tms_pins_[v.address] = v.value; break;
    case memory_space::fword: fword_pins_[v.address & 3] = v.value; break;
    }
}

void pcu_model::unpin_all() {
    // Clears what console writes stored as well, since they share these tables; the TMS320 address
    // stays.
    hc11_pins_.clear();
    tms_pins_.clear();
    fword_pins_.clear();
}

}  // namespace dorvan
