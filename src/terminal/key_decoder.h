#pragma once
// The bytes a terminal sends for the keys the operator presses, turned into
// the console's key codes (console/terminal.h).
//
// Escape sequences follow the ECMA-48 grammar: CSI (ESC [ or the byte 0x9B
// where bytes are not UTF-8), parameter bytes 0x30-0x3F, intermediate bytes
// 0x20-0x2F and one final byte 0x40-0x7E; SS3 (ESC O, or 0x8F) with optional
// parameter bytes and one final byte; ESC and any one other character (Alt
// with a key, or a key pressed just after Esc). ESC ESC starts the same
// again (Alt with a key that itself sends ESC). The Linux console's ESC [ [
// and a letter, and rxvt's keys that end in '$', are one sequence each.
// Control strings (OSC ESC ], DCS ESC P, APC ESC _, PM ESC ^, SOS ESC X: a
// terminal's reports, never a key) run to their terminator, ST (ESC \, or
// the C1 ST) or BEL, and are cancelled by CAN or SUB; ESC and another byte
// inside one ends it and starts the next sequence. Every such sequence and
// string is one key, key_extended and a second code (key_other for every
// string); a bare Esc (nothing after it in time) is key_esc; the keypad's
// Enter (SS3 M) is Enter. A byte that cannot go on a sequence ends it and is
// then taken as it stands. The decoder stays bounded: a sequence or string
// ends as its key after max_sequence_bytes bytes, and what comes after is
// taken as it stands; what a string holds is not kept.
//
// Typed characters: UTF-8 where the terminal uses it, each character as its
// code page 437 byte or, when it has none, key_char of its code point (bytes
// that are no UTF-8 and the C1 controls U+0080..U+009F are dropped, but for
// the C1 forms of CSI, SS3 and the string openers, which start their
// sequences, as the bytes 0x9B, 0x8F, 0x9D, 0x90, 0x9F, 0x9E and 0x98 do
// too); else each byte as it is. The byte 0 (Ctrl-@) is key_extended,
// key_nul.
//
// The decoder holds no clock: the caller waits a bounded time for the rest
// of an incomplete sequence or character and then calls expire().
#include <cstdint>
#include <deque>

namespace dorvan {

// The longest sequence or string the decoder holds as one key.
constexpr int max_sequence_bytes = 4096;

class key_decoder {
public:
    explicit key_decoder(bool utf8) : utf8_(utf8) {}

    // Takes one byte; appends the codes of the keys it completes to `keys`.
    void feed(unsigned char b, std::deque<int>& keys);
    // Whether bytes of a sequence or a character are held, waiting for the
    // rest.
    bool pending() const { return state_ != state::ground; }
    // The rest did not come in time: what is held ends as one key (a bare
    // Esc, or a sequence cut short) or, for part of a character, is dropped.
    void expire(std::deque<int>& keys);

private:
    enum class state { ground, escape, csi, csi_bracket, ss3, character, string, string_escape };

    void start_character(unsigned char lead, bool after_escape, std::deque<int>& keys);
    void end_sequence(int second_code, std::deque<int>& keys);
    void end_csi(unsigned char final_byte, std::deque<int>& keys);
    void end_ss3(unsigned char final_byte, std::deque<int>& keys);
    // One step of feed() for each state.
    void ground(unsigned char b, std::deque<int>& keys);
    void after_escape(unsigned char b, std::deque<int>& keys);
    void in_csi(unsigned char b, std::deque<int>& keys);
    void csi_parameter(unsigned char b);
    void in_csi_bracket(unsigned char b, std::deque<int>& keys);
    void in_ss3(unsigned char b, std::deque<int>& keys);
    void in_character(unsigned char b, std::deque<int>& keys);
    void end_character(std::deque<int>& keys);
    // A C1 control that opens a sequence or a string: true when it did.
    bool c1_opener(char32_t c);
    void start_csi();
    void start_string();
    void in_string(unsigned char b, std::deque<int>& keys);

    bool utf8_;
    state state_ = state::ground;
    bool alt_ = false;            // ESC ESC: the first one is Alt
    bool char_after_escape_ = false;  // the character is the key pressed with Alt
    int first_param_ = -1;        // CSI: the first parameter, -1 when none
    bool in_first_param_ = true;
    bool private_marker_ = false;  // CSI: parameters start with < = > ?
    bool intermediates_ = false;
    int sequence_bytes_ = 0;  // CSI, SS3 and strings: bytes after the opener
    bool string_c2_ = false;  // a string in UTF-8: the last byte was 0xC2 (C2 9C is ST)
    int char_left_ = 0;  // UTF-8 continuation bytes still to come
    char32_t char_value_ = 0;
    char32_t char_min_ = 0;  // the least code point its length may carry
};

}  // namespace dorvan
