/*
 * Turns setting text into checked values, from a whole file down to a single word. The file reader
 * hands its text to the line splitter, which parses each line that is not blank or comment as one
 * setting. Errors gain context on the way up: the reason, then the line number, then the path. A
 * single setting reaches the caller only when every part of it has passed.
 */
#include "sim/pcu_values.h"

#include <cctype>

#include "sim/hex_word.h"
#include "text/ascii_case.h"
#include "text/shown_bytes.h"
#include "infile/whole_file.h"

namespace dorvan {
namespace {

// The casts matter: isspace is undefined for a negative char, which a byte above 0x7f can be.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string_view strip_comment(std::string_view s) {
    const auto hash = s.find('#');
    return hash == std::string_view::npos ? s : s.substr(0, hash);
}

// An address or value: 1 to 4 digits with an optional 0x, blanks around.
bool parse_setting_word(std::string_view s, uint16_t& out) {
    s = trim(s);
    // 0x0104 becomes 0104; a bare 0x is too short for this and keeps its x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    return parse_hex_word(s, out);
}

}  // namespace

bool parse_value_setting(std::string_view text, value_setting& out, std::string& error) {
    const std::string_view s = trim(strip_comment(text));
    // The word ends at the first character that is not a letter or digit: "fword 1=8000" leaves "
    // 1=8000" as the rest, while "hc110104=00ff" is refused because its word is hc110104.
    size_t word_end = 0;
    while (word_end < s.size() && std::isalnum(static_cast<unsigned char>(s[word_end]))) ++word_end;
    const std::string_view word = s.substr(0, word_end);

    value_setting v;
    if (same_ignoring_ascii_case(word, "hc11")) v.space = memory_space::hc11;
    else if (same_ignoring_ascii_case(word, "tms")) v.space = memory_space::tms;
    else if (same_ignoring_ascii_case(word, "fword")) v.space = memory_space::fword;
    else {
        error = "expected hc11, tms or fword at the start of '" + shown_bytes(s) + "'";
        return false;
    }

    const std::string_view rest = s.substr(word_end);
    const auto eq = rest.find('=');
    if (eq == std::string_view::npos) {
        error = "expected ADDRESS=VALUE in '" + shown_bytes(s) + "'";
        return false;
    }
    if (!parse_setting_word(rest.substr(0, eq), v.address)) {
        error = "bad address in '" + shown_bytes(s) + "' (1 to 4 hexadecimal digits)";
        return false;
    }
    if (!parse_setting_word(rest.substr(eq + 1), v.value)) {
        error = "bad value in '" + shown_bytes(s) + "' (1 to 4 hexadecimal digits)";
        return false;
    }
    if (v.space == memory_space::fword && v.address > 3) {
        error = "fault word index must be 0 to 3 in '" + shown_bytes(s) + "'";
        return false;
    }
    out = v;
    return true;
}

bool parse_value_text(std::string_view text, std::vector<value_setting>& out, std::string& error) {
    int line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const size_t end = nl == std::string_view::npos ? text.size() : nl;
        const std::string_view line = text.substr(pos, end - pos);
        // Without a final newline, end is the text size and pos passes it, which ends the loop;
        // with one, no extra empty line is counted.
        pos = end + 1;
        ++line_no;
        // Skipped only after it was counted, so the number in an error matches the line in the
        // file. A CR before the newline is trimmed as a blank.
        if (trim(strip_comment(line)).empty()) continue;
        value_setting v;
        std::string why;
        if (!parse_value_setting(line, v, why)) {
            error = "line " + std::to_string(line_no) + ": " + why;
            return false;
        }
        out.push_back(v);
    }
    return true;
}

bool read_value_file(const std::string& path, std::vector<value_setting>& out, std::string& error) {
    std::string text;
    if (!read_named_file(path, "values file", max_values_file_bytes, text, error)) return false;
    std::string why;
    if (!parse_value_text(text, out, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace dorvan
