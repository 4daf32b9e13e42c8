#include "display/marker_scan.h"

#include <cstddef>

#include "text/hex_digits.h"

namespace dorvan {
namespace {

// The white space of the C locale's isspace.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class cursor {
public:
    explicit cursor(std::string_view text) : text_(text) {}

    std::size_t position() const { return pos_; }
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void advance() { ++pos_; }

    bool take_literal(char c) {
        if (at_end() || peek() != c) return false;
        advance();
        return true;
    }

    bool take_char(char& out) {
        if (at_end()) return false;
        out = peek();
        advance();
        return true;
    }

    void skip_space() {
        while (!at_end() && is_space(peek())) advance();
    }

    // Optional sign; true when it was '-'.
    bool take_sign(int& width) {
        if (width == 0 || at_end() || (peek() != '+' && peek() != '-')) return false;
        const bool negative = peek() == '-';
        advance();
        --width;
        return negative;
    }

    // %4x: at most four characters of sign, 0x prefix and hex digits.
    bool take_hex(uint16_t& out) {
        skip_space();
        int width = 4;
        const bool negative = take_sign(width);
        unsigned value = 0;
        bool digits = false;
        if (width > 0 && !at_end() && peek() == '0') {
            // A leading 0 is a digit; an x right after it is the prefix.
            digits = true;
            advance();
            --width;
            if (width > 0 && !at_end() && (peek() == 'x' || peek() == 'X')) {
                advance();
                --width;
            }
        }
        while (width > 0 && !at_end() && hex_digit_value(peek()) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit_value(peek()));
            digits = true;
            advance();
            --width;
        }
        if (!digits) return false;
        out = static_cast<uint16_t>(negative ? 0u - value : value);
        return true;
    }

    // %d: any number of digits, kept modulo 2^16.
    bool take_decimal(uint16_t& out) {
        skip_space();
        int width = -1;  // no width limit
        const bool negative = take_sign(width);
        unsigned value = 0;
        bool digits = false;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            value = (value * 10 + static_cast<unsigned>(peek() - '0')) & 0xFFFFu;
            digits = true;
            advance();
        }
        if (!digits) return false;
        out = static_cast<uint16_t>(negative ? 0u - value : value);
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

int scan_marker(std::string_view text, marker_values& values, std::size_t& used) {
    cursor in(text);
    // A literal or a number that does not fit may have taken characters
    // (white space, a sign) before failing; `used` ends after the last
    // element that fitted.
    int count = 0;
    used = 0;
    auto fitted = [&] {
        ++count;
        used = in.position();
    };
    if (!in.take_literal('[') || !in.take_char(values.loc)) return count;
    fitted();
    if (!in.take_literal(',') || !in.take_hex(values.address)) return count;
    fitted();
    if (!in.take_literal(',') || !in.take_char(values.disp_format)) return count;
    fitted();
    if (!in.take_literal(',') || !in.take_decimal(values.bitpos)) return count;
    fitted();
    return count;
}

int scan_marker(std::string_view text, marker_values& values) {
    std::size_t used = 0;
    return scan_marker(text, values, used);
}

}  // namespace dorvan
