// A value log from arbitrary bytes, read back and turned into a gnuplot
// script: no fault, and no text of the log may start a command of its own
// (every script line is one the script writer makes), be read as a format in
// a tic label (every '%' there doubled), or give gnuplot a number it cannot
// take (the data holds finite numbers of a few units, or NaN).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/log_read.h"
#include "records/plot_script.h"
#include "records/value_axis.h"

#include "fuzz_check.h"

namespace {


bool known_line(std::string_view line) {
    for (const char* start : {"set ", "unset ", "plot ", "# ", ""}) {
        const std::string_view s(start);
        if (s.empty() ? line.empty() : line.substr(0, s.size()) == s) return true;
    }
    return false;
}

// The script and data of a picture of the log, checked.
void check_picture(const dorvan::value_log_data& log, const dorvan::plot_window& window) {
    const auto in = dorvan::plot_script(log, "t", dorvan::picture_format::svg, window);
    check(in.data.size() == log.series.size(), "one data file per field");
    for (const std::string& d : in.data) {
        std::size_t from = 0;
        while (from < d.size()) {
            const std::size_t end = d.find('\n', from);
            const std::string line = d.substr(from, end - from);
            from = end == std::string::npos ? d.size() : end + 1;
            if (line.empty()) continue;
            double t = 0, y = 0;
            char dot[64] = {};
            check(std::sscanf(line.c_str(), "%lf %lf %63s", &t, &y, dot) == 3, "rows of time, value and dot");
            check(std::isfinite(t) && std::isfinite(y) && std::fabs(y) <= dorvan::plotted_limit,
                  "plotted values held to the limit");
            check(std::string(dot) == "NaN" || std::strtod(dot, nullptr) == y, "the dot is the value or NaN");
        }
    }
    std::size_t at = 0;
    while (at <= in.script.size()) {
        const std::size_t end = in.script.find('\n', at);
        const std::string_view line(in.script.data() + at, (end == std::string::npos ? in.script.size() : end) - at);
        check(known_line(line), "script line made by the writer");
        // Quotes pair up on every line: log text cannot open or close one.
        std::size_t quotes = 0;
        for (char c : line) quotes += c == '\'';
        check(quotes % 2 == 0, "balanced single quotes");
        if (line.rfind("set ytics (", 0) == 0) {
            bool quoted = false;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\'') quoted = !quoted;
                if (quoted && line[i] == '%') check(i + 1 < line.size() && line[++i] == '%', "'%' doubled in a tic label");
            }
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    dorvan::value_log_data log;
    std::string error;
    if (!dorvan::read_value_log(bytes, log, error)) {
        check(!error.empty(), "a refusal says why");
        return 0;
    }
    for (const auto& s : log.series) check(s.values.size() == log.unix_ms.size(), "one value per row");
    if (log.series.size() > 60 || log.unix_ms.size() > 2000) return 0;
    check_picture(log, {});
    // A window of the rows but the first and the last, which are drawn
    // beside it.
    if (log.unix_ms.size() >= 3) check_picture(log, {log.unix_ms[1], log.unix_ms[log.unix_ms.size() - 2]});
    return 0;
}
