#include "records/plot_script.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

namespace dorvan::records {
namespace {

// Sizes in pixels.
constexpr int width = 1000;
constexpr int left = 240;   // names and tic labels
constexpr int right = 30;
constexpr int top = 50;     // the title
constexpr int bottom = 64;  // time labels and the note below them
constexpr int gap = 10;
constexpr int line_chart = 72;
constexpr int bit_chart = 36;
constexpr int state_row = 16;

std::string number(double v, const char* format = "%.6g") {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string fraction(double v) {
    return number(v, "%.5f");
}

const char* colour_of(value_kind kind) {
    switch (kind) {
    case value_kind::volts: return "#1f5fbf";
    case value_kind::bit: return "#2f8f2f";
    case value_kind::state: return "#bf5f1f";
    case value_kind::integer: break;
    }
    return "#7f3fbf";
}

bool as_steps(value_kind kind) {
    return kind == value_kind::bit || kind == value_kind::state;
}

// The y range and tics of one chart.
struct y_axis {
    double low = -1, high = 1;
    std::string tics;  // gnuplot tic list "(...)", or empty for none
};

y_axis axis_of(const log_series& s) {
    y_axis a;
    std::set<int> states;
    double lo = 0, hi = 0;
    bool any = false;
    for (const auto& v : s.values) {
        if (!v) continue;
        lo = any ? std::min(lo, *v) : *v;
        hi = any ? std::max(hi, *v) : *v;
        any = true;
        if (s.kind == value_kind::state) states.insert(static_cast<int>(*v));
    }
    if (s.kind == value_kind::bit) {
        a.low = -0.3;
        a.high = 1.3;
        a.tics = "('0' 0, '1' 1)";
        return a;
    }
    if (!any) return a;
    if (s.kind == value_kind::state) {
        a.low = lo - 0.5;
        a.high = hi + 0.5;
        a.tics = "(";
        for (int k : states) {
            if (a.tics.size() > 1) a.tics += ", ";
            a.tics += gnuplot_string(s.state_names[static_cast<std::size_t>(k)]) + " " + std::to_string(k);
        }
        a.tics += ")";
        return a;
    }
    const char* format = s.kind == value_kind::volts ? "%.2f" : "%.0f";
    const double pad = hi > lo ? (hi - lo) * 0.12 : (s.kind == value_kind::volts ? 0.5 : 1.0);
    a.low = lo - pad;
    a.high = hi + pad;
    a.tics = "(" + gnuplot_string(number(lo, format)) + " " + number(lo);
    if (hi > lo) a.tics += ", " + gnuplot_string(number(hi, format)) + " " + number(hi);
    a.tics += ")";
    return a;
}

int chart_height(const log_series& s) {
    if (s.kind == value_kind::bit) return bit_chart;
    if (s.kind == value_kind::state) {
        std::set<double> used;
        for (const auto& v : s.values)
            if (v) used.insert(*v);
        return std::max<int>(44, state_row * static_cast<int>(used.size()));
    }
    return line_chart;
}

std::string offset_text(int minutes) {
    char text[16];
    const int m = minutes < 0 ? -minutes : minutes;
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', m / 60, m % 60);
    return text;
}

// "2026-12-24 21:04:05" of local wall-clock seconds.
std::string wall_clock(double seconds) {
    const auto whole = static_cast<int64_t>(std::floor(seconds));
    int64_t days = whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
    const int64_t in_day = whole - days * 86400;
    // Civil date from days since 1970-01-01.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    const auto second_of_day = static_cast<unsigned>(in_day);  // 0 to 86399
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(y), m, d,
                  second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
    return text;
}

// Local wall-clock seconds of a row, by the first row's offset.
double local_seconds(const value_log_data& log, std::size_t row) {
    return static_cast<double>(log.unix_ms[row]) / 1000.0 + log.utc_offset_minutes * 60.0;
}

}  // namespace

bool picture_format_of(std::string_view path, picture_format& out) {
    if (path.size() < 4) return false;
    std::string ext(path.substr(path.size() - 4));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".svg") {
        out = picture_format::svg;
        return true;
    }
    if (ext == ".png") {
        out = picture_format::png;
        return true;
    }
    return false;
}

std::string gnuplot_string(std::string_view text) {
    std::string out = "'";
    for (unsigned char c : text) {
        if (c == '\'') {
            out += "''";
        } else if (c < 0x20 || c >= 0x7F) {
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('\'');
    return out;
}

std::string plot_data_path(std::string_view data_dir, std::size_t k) {
    return std::string(data_dir) + "/f" + std::to_string(k) + ".dat";
}

plot_input plot_script(const value_log_data& log, std::string_view title, picture_format format,
                       std::string_view data_dir) {
    plot_input in;
    const std::size_t rows = log.unix_ms.size();
    const std::size_t n = log.series.size();

    for (const log_series& s : log.series) {
        std::string data;
        for (std::size_t r = 0; r < rows; ++r) {
            const auto& v = s.values[r];
            const bool before = r > 0 && s.values[r - 1].has_value();
            const bool after = r + 1 < rows && s.values[r + 1].has_value();
            if (!v) {
                if (before) data += "\n";  // a gap ends the segment
                continue;
            }
            if (before && after && *s.values[r - 1] == *v && *s.values[r + 1] == *v) continue;
            data += number(local_seconds(log, r), "%.3f") + " " + number(*v, "%.10g") + " " +
                    (!before && !after ? number(*v, "%.10g") : std::string("NaN")) + "\n";
        }
        in.data.push_back(std::move(data));
    }

    int height = top + bottom;
    for (std::size_t k = 0; k < n; ++k) height += chart_height(log.series[k]) + (k > 0 ? gap : 0);

    std::string& g = in.script;
    const auto screen_y = [&](double pixels_from_top) { return fraction(1.0 - pixels_from_top / height); };
    const auto screen_x = [&](double pixels_from_left) { return fraction(pixels_from_left / width); };
    const std::string size = std::to_string(width) + "," + std::to_string(height);
    if (format == picture_format::svg) {
        g += "set terminal svg size " + size + " noenhanced font 'Sans,11' background '#ffffff'\n";
    } else {
        g += "set terminal pngcairo size " + size + " noenhanced font 'Sans,9' background '#ffffff'\n";
    }
    g += "set encoding utf8\n";

    const double first = rows > 0 ? local_seconds(log, 0) : 0;
    double last = rows > 0 ? local_seconds(log, rows - 1) : 1;
    if (last <= first) last = first + 1;
    const double span = last - first;
    const char* time_format = span > 2 * 86400 ? "%m-%d %H:%M" : span > 120 ? "%H:%M:%S" : "%H:%M:%.1S";

    g += "set xdata time\n";
    g += "set xrange [" + number(first, "%.3f") + ":" + number(last, "%.3f") + "]\n";
    g += "set lmargin at screen " + screen_x(left) + "\n";
    g += "set rmargin at screen " + screen_x(width - right) + "\n";
    g += "set border 15 lc rgb '#909090'\n";
    g += "set grid xtics lc rgb '#e0e0e0' lt 1\n";
    g += "set xtics nomirror scale 0.5\n";
    g += "set ytics nomirror scale 0.5\n";
    g += "unset key\n";
    g += "set multiplot\n";

    // The title and the note, as labels of the first and last chart.
    std::string heading = std::string(title) + ": " + std::to_string(rows) + (rows == 1 ? " sweep" : " sweeps");
    if (rows > 0) {
        const std::string from = wall_clock(local_seconds(log, 0));
        const std::string to = wall_clock(local_seconds(log, rows - 1));
        heading += ", " + from + " to " + (to.compare(0, 10, from, 0, 10) == 0 ? to.substr(11) : to);
    }
    std::string note = "time: local, " + offset_text(log.utc_offset_minutes) +
                       ".  A gap: no fresh value in that sweep (the read failed).";

    int y = top;
    for (std::size_t k = 0; k < n; ++k) {
        const log_series& s = log.series[k];
        const int h = chart_height(s);
        const y_axis axis = axis_of(s);
        g += "\n# " + std::to_string(k + 1) + "\n";
        g += "unset label\n";
        if (k == 0)
            g += "set label 101 " + gnuplot_string(heading) + " at screen 0.5, screen " + screen_y(top / 2.0) +
                 " center font ',12'\n";
        g += "set tmargin at screen " + screen_y(y) + "\n";
        g += "set bmargin at screen " + screen_y(y + h) + "\n";
        const double name_x = left - 64;
        const bool two_lines = s.has_identity;
        g += "set label 1 " + gnuplot_string(s.name) + " at screen " + screen_x(name_x) + ", screen " +
             screen_y(y + h / 2.0 + (two_lines ? -2 : 4)) + " right\n";
        if (two_lines)
            g += "set label 2 " + gnuplot_string(identity_text(s.id)) + " at screen " + screen_x(name_x) +
                 ", screen " + screen_y(y + h / 2.0 + 12) + " right tc rgb '#808080' font ',8'\n";
        g += "set yrange [" + number(axis.low) + ":" + number(axis.high) + "]\n";
        g += axis.tics.empty() ? std::string("unset ytics\n") : "set ytics " + axis.tics + "\n";
        if (k + 1 == n) {
            g += "set format x '" + std::string(time_format) + "'\n";
            g += "set label 102 " + gnuplot_string(note) + " at screen " + screen_x(left) + ", screen " +
                 screen_y(height - 14) + " left tc rgb '#606060' font ',8'\n";
        } else {
            g += "set format x ''\n";
        }
        const std::string colour = std::string("lc rgb '") + colour_of(s.kind) + "'";
        g += "plot " + gnuplot_string(plot_data_path(data_dir, k + 1)) + " using ($1):2" +
             (as_steps(s.kind) ? " with steps" : " with lines") + " lw 1.5 " + colour +
             ", '' using ($1):3 with points pt 7 ps 0.5 " + colour + "\n";
        y += h + gap;
    }
    g += "unset multiplot\n";
    return in;
}

}  // namespace dorvan::records
