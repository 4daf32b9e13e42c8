#include "records/plot_script.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

#include "records/row_gaps.h"
#include "records/time_axis.h"
#include "records/value_axis.h"

namespace dorvan {
namespace {

// Sizes in pixels.
constexpr int width = 1000;
constexpr int left = 240;   // names and tic labels
constexpr int right = 30;
constexpr int top = 50;     // the title
constexpr int bottom = 64;  // time labels and the note below them
constexpr int gap = 10;
constexpr int note_left = 20;
constexpr int line_chart = 84;  // room for five tick labels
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

// The states a chart shows, in their order.
std::set<std::size_t> used_states(const log_series& s, const std::vector<std::size_t>& rows) {
    std::set<std::size_t> used;
    for (std::size_t r : rows)
        if (s.values[r]) used.insert(static_cast<std::size_t>(*s.values[r]));
    return used;
}

// A bit chart whose values are all 0 or 1; other values get a number axis.
bool plain_bits(const log_series& s, const std::vector<std::size_t>& rows) {
    if (s.kind != value_kind::bit) return false;
    for (std::size_t r : rows)
        if (s.values[r] && *s.values[r] != 0 && *s.values[r] != 1) return false;
    return true;
}

// The value axis of one chart, over the rows drawn.
value_axis axis_of(const log_series& s, const std::vector<std::size_t>& rows) {
    value_axis a;
    if (plain_bits(s, rows)) {
        a.low = -0.3;
        a.high = 1.3;
        a.tics = {{"0", 0}, {"1", 1}};
        return a;
    }
    if (s.kind == value_kind::state) {
        // One row per state drawn, in state order; states only drawn beside
        // the window go below them all.
        const std::set<std::size_t> used = used_states(s, rows);
        a.places.assign(s.state_names.size(), -1);
        if (used.empty()) return a;
        const std::vector<std::size_t> all(used.begin(), used.end());
        for (std::size_t i = 0; i < all.size(); ++i) a.places[all[i]] = static_cast<double>(i);
        a.low = -0.5;
        a.high = static_cast<double>(all.size()) - 0.5;
        // Evenly chosen among them when there are more than fit.
        const std::size_t shown = std::min(all.size(), max_state_tics);
        for (std::size_t i = 0; i < shown; ++i) {
            const std::size_t at = shown == all.size() ? i : i * (all.size() - 1) / (shown - 1);
            a.tics.push_back({s.state_names[all[at]], static_cast<double>(at)});
        }
        return a;
    }
    double lo = 0, hi = 0;
    bool any = false;
    for (std::size_t r : rows) {
        const auto& v = s.values[r];
        if (!v) continue;
        lo = any ? std::min(lo, *v) : *v;
        hi = any ? std::max(hi, *v) : *v;
        any = true;
    }
    if (!any) return a;
    return number_axis(lo, hi, s.has_identity && s.kind == value_kind::integer);
}

int chart_height(const log_series& s, const std::vector<std::size_t>& rows) {
    if (plain_bits(s, rows)) return bit_chart;
    if (s.kind == value_kind::state) {
        const std::size_t used = std::min(used_states(s, rows).size(), max_state_tics);
        return std::max<int>(44, state_row * static_cast<int>(used));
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

// Local wall-clock seconds of a moment, by the first row's offset.
double local_seconds(const value_log_data& log, int64_t unix_ms) {
    return static_cast<double>(unix_ms) / 1000.0 + log.utc_offset_minutes * 60.0;
}

std::string quoted(std::string_view text, bool as_format) {
    std::string out = "'";
    for (unsigned char c : text) {
        if (c == '\'') {
            out += "''";
        } else if (c == '%' && as_format) {
            out += "%%";
        } else if (c < 0x20 || c >= 0x7F) {
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('\'');
    return out;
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
    return quoted(text, false);
}

std::string gnuplot_tic_label(std::string_view text) {
    return quoted(text, true);
}

std::string plot_data_name(std::size_t k) {
    return "f" + std::to_string(k) + ".dat";
}

std::vector<std::size_t> rows_in_window(const value_log_data& log, const plot_window& window) {
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < log.unix_ms.size(); ++r) {
        const int64_t t = log.unix_ms[r];
        if ((!window.from_ms || t >= *window.from_ms) && (!window.to_ms || t <= *window.to_ms)) rows.push_back(r);
    }
    return rows;
}

plot_input plot_script(const value_log_data& log, std::string_view title, picture_format format,
                       const plot_window& window) {
    plot_input in;
    // The rows in the window set the axes; the drawn rows add the row on
    // either side of it, so that lines and pauses run to its edges.
    const std::vector<std::size_t> inside = rows_in_window(log, window);
    std::vector<std::size_t> rows;
    if (!inside.empty() && inside.front() > 0 && window.from_ms) rows.push_back(inside.front() - 1);
    rows.insert(rows.end(), inside.begin(), inside.end());
    if (!inside.empty() && inside.back() + 1 < log.unix_ms.size() && window.to_ms) rows.push_back(inside.back() + 1);
    const std::size_t n = std::min(log.series.size(), max_charts);
    if (n < log.series.size())
        in.warnings.push_back("only the first " + std::to_string(n) + " of " + std::to_string(log.series.size()) +
                              " fields are drawn");

    // Where a pause breaks every chart: before drawn row i.
    const int64_t threshold = gap_threshold_ms(log.unix_ms);
    std::vector<bool> pause_before(rows.size(), false);
    std::vector<std::size_t> pauses;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (!is_gap(log.unix_ms[rows[i]] - log.unix_ms[rows[i - 1]], threshold)) continue;
        pause_before[i] = true;
        pauses.push_back(i);
    }

    std::vector<value_axis> axes;
    for (std::size_t k = 0; k < n; ++k) {
        const log_series& s = log.series[k];
        const value_axis axis = axis_of(s, inside);
        std::string data;
        bool open = false;  // a segment is being drawn
        const auto value_at = [&](std::size_t i) -> const std::optional<double>& { return s.values[rows[i]]; };
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (pause_before[i] && open) {
                data += "\n";
                open = false;
            }
            const auto& v = value_at(i);
            if (!v) {
                if (open) data += "\n";  // a gap ends the segment
                open = false;
                continue;
            }
            const bool after = i + 1 < rows.size() && !pause_before[i + 1] && value_at(i + 1).has_value();
            if (open && after && *value_at(i - 1) == *v && *value_at(i + 1) == *v) continue;
            const std::string y = number(axis.plotted(*v), "%.10g");
            data += number(local_seconds(log, log.unix_ms[rows[i]]), "%.3f") + " " + y + " " +
                    (!open && !after ? y : std::string("NaN")) + "\n";
            open = true;
        }
        in.data.push_back(std::move(data));
        axes.push_back(axis);
    }

    int height = top + bottom;
    for (std::size_t k = 0; k < n; ++k) height += chart_height(log.series[k], inside) + (k > 0 ? gap : 0);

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

    // The window: as asked, else the rows drawn.
    const int64_t from_ms = window.from_ms ? *window.from_ms : inside.empty() ? 0 : log.unix_ms[inside.front()];
    const int64_t to_ms = window.to_ms ? *window.to_ms : inside.empty() ? 0 : log.unix_ms[inside.back()];
    const double first = local_seconds(log, from_ms);
    double last = local_seconds(log, to_ms);
    if (last <= first) last = first + 1;
    const time_axis times = time_axis_for(first, last);

    g += "set xdata time\n";
    g += "set xrange [" + number(first, "%.3f") + ":" + number(last, "%.3f") + "]\n";
    g += "set xtics " + number(times.first, "%.3f") + ", " + number(times.step, "%.3f") + "\n";
    g += "set lmargin at screen " + screen_x(left) + "\n";
    g += "set rmargin at screen " + screen_x(width - right) + "\n";
    g += "set border 15 lc rgb '#909090'\n";
    g += "set grid xtics ytics lc rgb '#e8e8e8' lt 1\n";
    g += "set xtics nomirror scale 0.5\n";
    g += "set ytics nomirror scale 0.5\n";
    g += "unset key\n";
    const bool shaded = !pauses.empty() && pauses.size() <= max_shaded_pauses;
    if (shaded) {
        for (std::size_t p = 0; p < pauses.size(); ++p) {
            const std::size_t i = pauses[p];
            g += "set object " + std::to_string(p + 1) + " rect from " +
                 number(local_seconds(log, log.unix_ms[rows[i - 1]]), "%.3f") + ", graph 0 to " +
                 number(local_seconds(log, log.unix_ms[rows[i]]), "%.3f") +
                 ", graph 1 behind fc rgb '#ececec' fs solid 1.0 noborder\n";
        }
    }
    g += "set multiplot\n";

    // The title and the note, as labels of the first and last chart.
    std::string heading = std::string(title) + ": " +
                          (inside.size() == log.unix_ms.size() ? std::string()
                                                               : std::to_string(inside.size()) + " of ") +
                          std::to_string(log.unix_ms.size()) + (log.unix_ms.size() == 1 ? " sweep" : " sweeps");
    {
        const std::string from = wall_clock(first);
        const std::string to = wall_clock(last);
        heading += ", " + from + " to " + (to.compare(0, 10, from, 0, 10) == 0 ? to.substr(11) : to);
    }
    std::string note = "time: local, " + offset_text(log.utc_offset_minutes) +
                       ".  A gap: no fresh value in that sweep (the read failed).  A gap in every chart" +
                       (shaded ? ", shaded" : "") + ": no sweep for more than " +
                       number(static_cast<double>(threshold) / 1000.0, "%.3g") + " s.";

    int y = top;
    for (std::size_t k = 0; k < n; ++k) {
        const log_series& s = log.series[k];
        const int h = chart_height(s, inside);
        const value_axis& axis = axes[k];
        g += "\n# " + std::to_string(k + 1) + "\n";
        g += "unset label\n";
        if (k == 0)
            g += "set label 101 " + gnuplot_string(heading) + " at screen 0.5, screen " + screen_y(top / 2.0) +
                 " center font ',12'\n";
        g += "set tmargin at screen " + screen_y(y) + "\n";
        g += "set bmargin at screen " + screen_y(y + h) + "\n";
        const double name_x = left - 76;  // clear of the widest tick labels
        const bool two_lines = s.has_identity;
        g += "set label 1 " + gnuplot_string(s.name) + " at screen " + screen_x(name_x) + ", screen " +
             screen_y(y + h / 2.0 + (two_lines ? -2 : 4)) + " right\n";
        if (two_lines)
            g += "set label 2 " + gnuplot_string(identity_text(s.id)) + " at screen " + screen_x(name_x) +
                 ", screen " + screen_y(y + h / 2.0 + 12) + " right tc rgb '#808080' font ',8'\n";
        g += "set yrange [" + number(axis.low, "%.10g") + ":" + number(axis.high, "%.10g") + "]\n";
        if (axis.tics.empty()) {
            g += "unset ytics\n";
        } else {
            std::string tics;
            for (const axis_tic& t : axis.tics)
                tics += (tics.empty() ? "(" : ", ") + gnuplot_tic_label(t.label) + " " + number(t.at, "%.10g");
            g += "set ytics " + tics + ")\n";
        }
        if (k + 1 == n) {
            g += "set format x '" + times.format + "'\n";
            g += "set label 102 " + gnuplot_string(note) + " at screen " + screen_x(note_left) + ", screen " +
                 screen_y(height - 14) + " left tc rgb '#606060' font ',8'\n";
        } else {
            g += "set format x ''\n";
        }
        const std::string colour = std::string("lc rgb '") + colour_of(s.kind) + "'";
        g += "plot " + gnuplot_string(plot_data_name(k + 1)) + " using ($1):2" +
             (as_steps(s.kind) ? " with steps" : " with lines") + " lw 1.5 " + colour +
             ", '' using ($1):3 with points pt 7 ps 0.5 " + colour + "\n";
        y += h + gap;
    }
    g += "unset multiplot\n";
    return in;
}

}  // namespace dorvan
