// The screen-file checker on arbitrary bytes: it must not fault, every
// warning must point into the file, and every marker at a '['. And on a
// clean screen made from the input (the slot on row 1, up to 19 rows of a
// label and one or two whole markers each, well inside the screen): no
// warning; the same screen with one label byte made a tab: exactly one,
// the tab's, at its place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen_check.h"

#include "fuzz_check.h"

namespace {

// A label byte: any the console shows as a glyph, but none that opens a
// marker or the slot.
char label_byte(uint8_t b) {
    const uint8_t c = static_cast<uint8_t>(0x20 + b % 0xE0);
    if (c == '[' || c == ']' || c == '#' || c == 0x7F) return 'x';
    return static_cast<char>(c);
}

std::string marker(fuzz_input& in) {
    static const char locations[] = "HTX";
    static const char formats[] = "ABCFKPRU";
    const char loc = locations[in.byte() % 3];
    const unsigned address = loc == 'X' ? in.byte() % 4u : static_cast<unsigned>(in.byte() << 8 | in.byte());
    char text[32];
    std::snprintf(text, sizeof text, in.byte() & 1 ? "[%c,%04X,%c,%u]" : "[%c,%04x,%c,%u]", loc, address,
                  formats[in.byte() % 8], in.byte() % 16u);
    return text;
}

// The clean screen, and where in it a label byte may become a tab.
struct clean_screen {
    std::string text;
    std::vector<std::pair<std::size_t, dorvan::file_position>> label_bytes;
};

clean_screen make_clean_screen(fuzz_input& in) {
    clean_screen s;
    const bool crlf = in.byte() & 1;
    const char* const end = crlf ? "\r\n" : "\n";
    s.text = std::string("Status: ####") + end;
    const int rows = 1 + in.byte() % 19;
    for (int row = 2; row <= rows + 1; ++row) {
        std::string line;
        for (int n = in.byte() % 21; n > 0; --n) {
            s.label_bytes.push_back({s.text.size() + line.size(), {row, static_cast<int>(line.size()) + 1}});
            line += label_byte(in.byte());
        }
        line.resize(21, ' ');
        line += marker(in);  // columns 22 to 34 hold its blank
        if (in.byte() & 1) {
            line.resize(36, ' ');
            for (int n = in.byte() % 12; n > 0; --n) line += label_byte(in.byte());
            line.resize(49, ' ');
            line += marker(in);  // columns 50 to 62
        }
        s.text += line + end;
    }
    return s;
}

void check_clean(fuzz_input& in) {
    const clean_screen s = make_clean_screen(in);
    const dorvan::screen_check clean = dorvan::check_screen(s.text);
    check(clean.warnings.empty(), "a warning on a clean screen");
    if (s.label_bytes.empty()) return;
    const auto& [offset, at] = s.label_bytes[in.byte() % s.label_bytes.size()];
    std::string with_tab = s.text;
    with_tab[offset] = '\t';
    const dorvan::screen_check tabbed = dorvan::check_screen(with_tab);
    check(tabbed.warnings.size() == 1, "not exactly one warning for one tab");
    check(tabbed.warnings[0].at.line == at.line && tabbed.warnings[0].at.col == at.col, "the tab's warning elsewhere");
    check(tabbed.warnings[0].text.rfind("tab:", 0) == 0, "the one warning is not the tab's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Inputs starting with 0xC5: the clean screen made from the rest.
    if (size > 0 && data[0] == 0xC5) {
        fuzz_input in{data + 1, size - 1};
        check_clean(in);
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const dorvan::screen_check result = dorvan::check_screen(bytes);

    // The raw file's lines, as the warnings count them.
    const std::vector<std::string_view> lines = file_lines(bytes);
    for (const dorvan::check_warning& w : result.warnings) {
        check(w.at.line >= 1 && w.at.line <= static_cast<int>(lines.size()), "warning line inside the file");
        check(w.at.col >= 1 && w.at.col <= static_cast<int>(lines[w.at.line - 1].size()) + 1,
              "warning column inside its line");
        check(!w.text.empty(), "warning has a text");
    }
    for (const dorvan::marker_origin& m : result.def.markers) {
        check(m.file.line >= 1 && m.file.line <= static_cast<int>(lines.size()), "marker line inside the file");
        const std::string_view line = lines[m.file.line - 1];
        check(m.file.col >= 1 && m.file.col <= static_cast<int>(line.size()), "marker column inside its line");
        check(line[m.file.col - 1] == '[', "marker position holds its '['");
    }
    check(result.labels.size() == result.def.items.size(), "one label per item");
    const std::string report = dorvan::check_report("f.scn", result);
    check(report.find("f.scn: ") == 0, "report starts with the file name");
    return 0;
}
