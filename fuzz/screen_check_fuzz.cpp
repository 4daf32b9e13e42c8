// The screen-file checker on arbitrary bytes: it must not fault, every
// warning must point into the file, and every marker at a '['.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "display/screen_check.h"

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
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
