#include "terminal/key_decoder.h"

#include "console/terminal.h"
#include "console/cp437.h"

namespace dorvan {

namespace {

constexpr unsigned char esc = 0x1B;
constexpr unsigned char bel = 0x07;
constexpr unsigned char can = 0x18;
constexpr unsigned char sub = 0x1A;
constexpr unsigned char c1_csi = 0x9B;
constexpr unsigned char c1_ss3 = 0x8F;
constexpr unsigned char c1_st = 0x9C;

// The second byte of ESC that opens a control string: OSC, DCS, APC, PM, SOS.
bool string_opener(unsigned char b) { return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X'; }
// The same as C1 controls.
bool c1_string_opener(char32_t c) { return c == 0x9D || c == 0x90 || c == 0x9F || c == 0x9E || c == 0x98; }

bool parameter_byte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool intermediate_byte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// Keys whose sequence ends in '~' (or rxvt's '^', '@', '$') after a number.
int numbered_key(int n) {
    switch (n) {
    case 1: case 7: return key_home;
    case 2: return key_insert;
    case 3: return key_del;
    case 4: case 8: return key_end;
    case 5: return key_page_up;
    case 6: return key_page_down;
    default: break;
    }
    if (n >= 11 && n <= 15) return key_f(n - 10);  // F1..F5
    if (n >= 17 && n <= 21) return key_f(n - 11);  // F6..F10
    if (n >= 23 && n <= 26) return key_f(n - 12);  // F11..F14
    if (n >= 28 && n <= 29) return key_f(n - 13);  // F15, F16
    if (n >= 31 && n <= 34) return key_f(n - 14);  // F17..F20
    return key_other;
}

// Keys named by the final byte alone, in CSI and SS3 alike.
int lettered_key(unsigned char f) {
    switch (f) {
    case 'A': return key_up;
    case 'B': return key_down;
    case 'C': return key_right;
    case 'D': return key_left;
    case 'E': case 'G': return key_begin;
    case 'F': return key_end;
    case 'H': return key_home;
    case 'P': return key_f(1);
    case 'Q': return key_f(2);
    case 'R': return key_f(3);
    case 'S': return key_f(4);
    case 'Z': return key_back_tab;
    default: return key_other;
    }
}

}  // namespace

void key_decoder::feed(unsigned char b, std::deque<int>& keys) {
    switch (state_) {
    case state::ground: ground(b, keys); return;
    case state::escape: after_escape(b, keys); return;
    case state::csi: in_csi(b, keys); return;
    case state::csi_bracket: in_csi_bracket(b, keys); return;
    case state::ss3: in_ss3(b, keys); return;
    case state::character: in_character(b, keys); return;
    case state::string:
    case state::string_escape: in_string(b, keys); return;
    }
}

// The byte after ESC: a second ESC (Alt with a key that sends ESC), the
// opener of a CSI, SS3 or control string, the lead of a UTF-8 character
// typed with Alt, or any other key with Alt.
void key_decoder::after_escape(unsigned char b, std::deque<int>& keys) {
    if (b == esc) {
        if (!alt_) {
            alt_ = true;
            return;
        }
        end_sequence(key_alt, keys);  // Alt-Esc, and a new ESC
        state_ = state::escape;
        return;
    }
    if (b == '[' || b == 'O') {
        start_csi();
        if (b == 'O') state_ = state::ss3;
        return;
    }
    if (string_opener(b)) {
        start_string();
        return;
    }
    if (utf8_ && b >= 0x80) {
        start_character(b, true, keys);
        return;
    }
    end_sequence(key_alt, keys);
}

// A CSI's parameter and intermediate bytes up to its final byte; the Linux
// console's ESC [ [ and rxvt's '$' ending too.
void key_decoder::in_csi(unsigned char b, std::deque<int>& keys) {
    if (b == '[' && sequence_bytes_ == 0) {
        state_ = state::csi_bracket;
        return;
    }
    if (++sequence_bytes_ > max_sequence_bytes) {
        // Never ended: taken as one key, and what follows as it stands.
        end_sequence(key_other, keys);
        ground(b, keys);
        return;
    }
    if (parameter_byte(b)) {
        csi_parameter(b);
        return;
    }
    if (b == '$' || final_byte(b)) {  // rxvt's shifted keys end in '$'
        end_csi(b, keys);
        return;
    }
    if (intermediate_byte(b)) {
        intermediates_ = true;
        return;
    }
    end_sequence(key_other, keys);
    ground(b, keys);
}

// Keeps what names the key: the first parameter's number, and whether the
// parameters start with a private marker (< = > ?).
void key_decoder::csi_parameter(unsigned char b) {
    if (b >= '<' && sequence_bytes_ == 1) private_marker_ = true;
    if (b >= '0' && b <= '9' && in_first_param_) {
        if (first_param_ < 0) first_param_ = 0;
        if (first_param_ < 10000) first_param_ = first_param_ * 10 + (b - '0');
    } else if (b == ';' || b == ':') {
        in_first_param_ = false;
    }
}

// The Linux console's F1..F5: ESC [ [ A..E.
void key_decoder::in_csi_bracket(unsigned char b, std::deque<int>& keys) {
    if (final_byte(b)) {
        end_sequence(b >= 'A' && b <= 'E' ? key_f(b - 'A' + 1) : key_other, keys);
        return;
    }
    end_sequence(key_other, keys);
    ground(b, keys);
}

void key_decoder::in_ss3(unsigned char b, std::deque<int>& keys) {
    if (parameter_byte(b) && ++sequence_bytes_ <= max_sequence_bytes) return;
    if (final_byte(b)) {
        end_ss3(b, keys);
        return;
    }
    end_sequence(key_other, keys);
    ground(b, keys);
}

// A continuation byte of a UTF-8 character, or the byte that cuts it short.
void key_decoder::in_character(unsigned char b, std::deque<int>& keys) {
    if (b < 0x80 || b > 0xBF) {
        // Cut short: the part is dropped and the byte taken as it stands.
        if (char_after_escape_) end_sequence(key_alt, keys);
        state_ = state::ground;
        ground(b, keys);
        return;
    }
    char_value_ = (char_value_ << 6) | (b & 0x3F);
    if (--char_left_ > 0) return;
    if (char_after_escape_) {
        end_sequence(key_alt, keys);
        return;
    }
    state_ = state::ground;
    end_character(keys);
}

// A whole character: its code page 437 byte, or its key_char code; nothing
// for what is no character or a C1 control (but the openers, which start
// their sequences).
void key_decoder::end_character(std::deque<int>& keys) {
    const bool valid =
        char_value_ >= char_min_ && char_value_ <= 0x10FFFF && !(char_value_ >= 0xD800 && char_value_ <= 0xDFFF);
    if (!valid) return;
    if (c1_opener(char_value_) || char_value_ < 0xA0) return;
    const int byte = cp437_byte(char_value_);
    keys.push_back(byte >= 0 ? byte : key_char(char_value_));
}

void key_decoder::in_string(unsigned char b, std::deque<int>& keys) {
    if (state_ == state::string_escape) {
        end_sequence(key_other, keys);  // the string ends here, whatever comes
        if (b == '\\') return;          // ST
        // ESC and another byte: the start of the next sequence.
        state_ = state::escape;
        alt_ = false;
        feed(b, keys);
        return;
    }
    const bool c2_before = string_c2_;
    string_c2_ = false;
    if (b == bel || b == can || b == sub || (b == c1_st && (!utf8_ || c2_before))) {
        end_sequence(key_other, keys);
        return;
    }
    if (b == esc) {
        state_ = state::string_escape;
        return;
    }
    if (++sequence_bytes_ > max_sequence_bytes) {
        // A string that never ends holds no key for ever: it ends as its
        // key, and what follows is taken as it stands.
        end_sequence(key_other, keys);
        ground(b, keys);
        return;
    }
    string_c2_ = utf8_ && b == 0xC2;
}

void key_decoder::start_csi() {
    state_ = state::csi;
    first_param_ = -1;
    in_first_param_ = true;
    private_marker_ = false;
    intermediates_ = false;
    sequence_bytes_ = 0;
}

void key_decoder::start_string() {
    state_ = state::string;
    sequence_bytes_ = 0;
    string_c2_ = false;
}

bool key_decoder::c1_opener(char32_t c) {
    if (c == c1_csi || c == c1_ss3) {
        start_csi();
        if (c == c1_ss3) state_ = state::ss3;
        alt_ = false;
        return true;
    }
    if (c1_string_opener(c)) {
        start_string();
        alt_ = false;
        return true;
    }
    return false;
}

void key_decoder::expire(std::deque<int>& keys) {
    switch (state_) {
    case state::ground:
        return;
    case state::escape:
        if (alt_) {
            end_sequence(key_alt, keys);
        } else {
            keys.push_back(key_esc);
            state_ = state::ground;
        }
        return;
    case state::csi:
    case state::csi_bracket:
    case state::ss3:
    case state::string:
    case state::string_escape:
        end_sequence(key_other, keys);
        return;
    case state::character:
        if (char_after_escape_) end_sequence(key_alt, keys);
        state_ = state::ground;
        return;
    }
}

void key_decoder::ground(unsigned char b, std::deque<int>& keys) {
    if (b == esc) {
        state_ = state::escape;
        alt_ = false;
        return;
    }
    if (b == c1_csi || b == c1_ss3) {
        // The 8-bit forms; where bytes are UTF-8 they are no character
        // either, so a terminal sending 8-bit controls is understood there too.
        c1_opener(b);
        return;
    }
    if (utf8_ && c1_string_opener(b)) {
        c1_opener(b);
        return;
    }
    if (b == 0) {
        keys.push_back(key_extended);
        keys.push_back(key_nul);
        return;
    }
    if (utf8_ && b >= 0x80) {
        start_character(b, false, keys);
        return;
    }
    keys.push_back(b);
}

void key_decoder::start_character(unsigned char lead, bool after_escape, std::deque<int>& keys) {
    char_after_escape_ = after_escape;
    if (lead >= 0xC2 && lead <= 0xDF) {
        char_left_ = 1;
        char_value_ = lead & 0x1F;
        char_min_ = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        char_left_ = 2;
        char_value_ = lead & 0x0F;
        char_min_ = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        char_left_ = 3;
        char_value_ = lead & 0x07;
        char_min_ = 0x10000;
    } else {
        // No lead byte of UTF-8: dropped (after ESC it still ends the key).
        if (after_escape) end_sequence(key_alt, keys);
        else state_ = state::ground;
        return;
    }
    state_ = state::character;
}

void key_decoder::end_sequence(int second_code, std::deque<int>& keys) {
    keys.push_back(key_extended);
    keys.push_back(second_code);
    state_ = state::ground;
    alt_ = false;
}

void key_decoder::end_csi(unsigned char f, std::deque<int>& keys) {
    int code = key_other;
    if (!private_marker_ && !intermediates_) {
        if (f == '~' || f == '^' || f == '@' || f == '$') code = first_param_ >= 0 ? numbered_key(first_param_) : key_other;
        else code = lettered_key(f);
    }
    end_sequence(code, keys);
}

void key_decoder::end_ss3(unsigned char f, std::deque<int>& keys) {
    if (f == 'M') {  // the keypad's Enter
        keys.push_back(key_cr);
        state_ = state::ground;
        alt_ = false;
        return;
    }
    end_sequence(lettered_key(f), keys);
}

}  // namespace dorvan
