// The settings file from arbitrary bytes: no fault; a file that is taken,
// written back as settings and [NAME] lines, parses to the same settings
// and profiles; every setting names a real line, in file order; a refusal
// names the file and a real line, and quotes nothing raw.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/config_file.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

// Written back with CR LF line ends, so a value that ends in a CR keeps it.
void write_settings(const std::vector<config_setting>& settings, std::string& out) {
    for (const config_setting& s : settings) out += s.name + "=" + s.value + "\r\n";
}

bool same_settings(const std::vector<config_setting>& a, const std::vector<config_setting>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
    return true;
}

void check_lines(const std::vector<config_setting>& settings, int after, int lines) {
    for (const config_setting& s : settings) {
        check(s.line > after && s.line <= lines, "a setting's line in the file, in file order");
        check(!s.name.empty(), "a setting without a name");
        check(s.name.find('\n') == std::string::npos && s.value.find('\n') == std::string::npos, "a line end kept");
        after = s.line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > max_config_size) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int lines = line_count(text);
    config_file file;
    std::string error;
    if (!parse_config(text, "f.conf", file, error)) {
        check(error.rfind("f.conf:", 0) == 0, "a refusal names the file");
        const int line = std::atoi(error.c_str() + 7);
        check(line >= 1 && line <= lines, "a refusal names a real line");
        check(printable_message(error), "a refusal quotes a control byte");
        return 0;
    }
    check_lines(file.global, 0, lines);
    for (size_t i = 0; i < file.profiles.size(); ++i) {
        const config_profile& p = file.profiles[i];
        check(p.line >= 1 && p.line <= lines, "a profile's line in the file");
        check(find_profile(file, p.name) == &p, "a profile named twice");
        for (const config_setting& s : p.settings) check(s.line > p.line, "a profile's setting before its name");
    }

    // Begun with a blank line: a name that starts with a byte order mark
    // (after blanks, in the file) would otherwise stand at the start of the
    // text written back, where the mark is skipped.
    std::string again = "\r\n";
    write_settings(file.global, again);
    for (const config_profile& p : file.profiles) {
        again += "[" + p.name + "]\r\n";
        write_settings(p.settings, again);
    }
    config_file back;
    check(parse_config(again, "f.conf", back, error), "the file written back is refused");
    check(same_settings(back.global, file.global), "global settings differ when written back");
    check(back.profiles.size() == file.profiles.size(), "profiles differ when written back");
    for (size_t i = 0; i < file.profiles.size(); ++i) {
        check(back.profiles[i].name == file.profiles[i].name, "a profile's name differs when written back");
        check(same_settings(back.profiles[i].settings, file.profiles[i].settings), "a profile differs written back");
    }
    return 0;
}
