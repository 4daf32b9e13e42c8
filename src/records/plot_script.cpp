#include "records/plot_script.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "records/chart_points.h"
#include "records/row_gaps.h"
#include "records/time_axis.h"
#include "records/value_axis.h"

namespace dorvan {
namespace {

// Sizes in pixels.
constexpr int width = 1000;
constexpr int left = 240;   // names and tic labels
constexpr int right = 60;   // half the widest time label, so none is cut at the edge
constexpr int top = 50;     // the title
constexpr int bottom = 64;  // time labels and the note below them
constexpr int gap = 10;
constexpr int note_left = 20;
constexpr int line_chart = 84;  // room for five tick labels
constexpr int bit_chart = 36;
constexpr int state_row = 16;
// Columns of a chart, two to a pixel (so that a column never spans two
// pixels by much), each drawn from a few points.
constexpr int plot_columns = 2 * (width - left - right);
// A state's tic label at most, in characters: it stays inside the left
// margin beside the chart's name.
constexpr std::size_t max_tic_label = 24;

// The result is at most 63 characters; snprintf cuts off anything longer.
std::string number(double v, const char* format = "%.6g") {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Five decimals place a point to a hundredth of a pixel on a width of 1000.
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

// A bit or state holds until the next row; a sloping line would pass through values that never
// occurred.
bool as_steps(value_kind kind) {
    return kind == value_kind::bit || kind == value_kind::state;
}

std::string offset_text(int minutes) {
    char text[16];
    // The sign is taken off first, since both / and % would carry it: -210 gives "UTC-03:30".
    const int m = minutes < 0 ? -minutes : minutes;
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', m / 60, m % 60);
    return text;
}

// "2026-12-24 21:04:05" of local wall-clock seconds.
std::string wall_clock(double seconds) {
    const auto whole = static_cast<int64_t>(std::floor(seconds));
    // Rounds down for times before 1970 as well: -1 second is day -1 with 86399 seconds in it, the
    // last second of 1969-12-31.
    int64_t days = whole >= 0 ? whole / 86400 : (whole - 86399) / 86400;
    const int64_t in_day = whole - days * 86400;
    // Civil date from days since 1970-01-01.
    days += 719468;
    // Days now count from March 1 of year 0, in eras of 400 years or 146097 days. Starting the
    // year in March puts the leap day at its end, where it shifts no month.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    // For 2026-12-24, day 20811 since 1970, the shifted count is 740279: era 5, doe 9794, yoe 26,
    // doy 298, mp 9, which gives day 24, month 12 and year 2026. January and February belong to
    // the March year before, hence the 1 added when m <= 2.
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
double local_seconds(const log_survey& log, int64_t unix_ms) {
    return static_cast<double>(unix_ms) / 1000.0 + log.utc_offset_minutes * 60.0;
}

// In a single-quoted gnuplot string a backslash is an ordinary character and a quote is written
// twice. A line end inside would break the command, so control bytes become '?', as does each byte
// of a non-ASCII letter. Tic labels are read as formats, where a lone '%' would start a
// conversion.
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

// The rows of the picture: those in the window set the axes; the drawn
// rows add the row on either side of it, so that lines and pauses run to
// its edges.
struct picture_rows {
    std::vector<std::size_t> inside;
    std::vector<std::size_t> drawn;  // in log order
    std::size_t inside_from = 0, inside_to = 0;  // drawn[inside_from..inside_to) are inside
};

picture_rows rows_of(const log_survey& log, const plot_window& window) {
    picture_rows rows;
    rows.inside = rows_in_window(log, window);
    const std::vector<std::size_t>& inside = rows.inside;
    if (!inside.empty() && inside.front() > 0 && window.from_ms) rows.drawn.push_back(inside.front() - 1);
    rows.inside_from = rows.drawn.size();
    rows.drawn.insert(rows.drawn.end(), inside.begin(), inside.end());
    rows.inside_to = rows.drawn.size();
    if (!inside.empty() && inside.back() + 1 < log.unix_ms.size() && window.to_ms)
        rows.drawn.push_back(inside.back() + 1);
    return rows;
}

// What a chart's axis needs of the rows inside the window.
struct chart_range {
    bool any = false;
    double low = 0, high = 0;
    bool plain_bits = true;          // every value 0 or 1
    std::vector<bool> used_states;   // for states: state k is drawn
    std::size_t used = 0;

    void add(double v, value_kind kind) {
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
        plain_bits = plain_bits && (v == 0 || v == 1);
        if (kind != value_kind::state) return;
        const auto k = static_cast<std::size_t>(v);
        if (k >= used_states.size()) used_states.resize(k + 1, false);
        if (!used_states[k]) ++used;
        used_states[k] = true;
    }
};

// A stretch shaded in every chart: rows missing, or rows whose reads all
// failed, from the last row with a value before to the first after.
struct shaded_stretch {
    double from = 0, to = 0;  // local wall-clock seconds
};

struct chart_reading {
    std::vector<std::vector<chart_point>> points;  // per chart
    std::vector<chart_range> ranges;               // per chart
    std::vector<shaded_stretch> stretches;  // at most max_shaded_pauses + 1
};

// One reading of the rows: the points of every chart, their ranges and
// the stretches to shade.
chart_reading read_charts(const log_rows& rows_of_log, const picture_rows& rows, std::size_t charts,
                          double first, double last, int64_t threshold) {
    const log_survey& log = rows_of_log.survey();
    std::vector<chart_points> points(charts, chart_points(first, last, plot_columns));
    chart_reading out;
    out.ranges.resize(charts);
    std::size_t at = 0;  // in rows.drawn
    std::optional<double> good;  // the last row with a value
    bool broken = false;         // rows missing or failed since
    rows_of_log.each_row([&](const row_values& row) {
        if (at >= rows.drawn.size() || row.index != rows.drawn[at]) return;
        const double t = local_seconds(log, log.unix_ms[row.index]);
        if (at > 0 && is_gap(log.unix_ms[row.index] - log.unix_ms[rows.drawn[at - 1]], threshold)) {
            for (chart_points& p : points) p.gap();
            broken = true;
        }
        if (row.failed) {
            if (!good) good = t;  // failed from the first row drawn
            broken = true;
        } else {
            // One past the most that are shaded says there are too many.
            if (broken && good && out.stretches.size() <= max_shaded_pauses) out.stretches.push_back({*good, t});
            broken = false;
            good = t;
        }
        const bool inside = at >= rows.inside_from && at < rows.inside_to;
        for (std::size_t k = 0; k < charts; ++k) {
            const double v = row.values[k];
            if (std::isnan(v)) {
                points[k].gap();
                continue;
            }
            points[k].value(t, v);
            if (inside) out.ranges[k].add(v, log.series[k].kind);
        }
        ++at;
    });
    if (broken && good && !rows.drawn.empty() && out.stretches.size() <= max_shaded_pauses)
        out.stretches.push_back({*good, local_seconds(log, log.unix_ms[rows.drawn.back()])});
    for (chart_points& p : points) out.points.push_back(p.finish());
    return out;
}

bool plain_bits(const log_series& s, const chart_range& range) {
    return s.kind == value_kind::bit && range.plain_bits;
}

// The value axis of one chart, over the rows inside the window.
value_axis axis_of(const log_series& s, const chart_range& range) {
    value_axis a;
    if (plain_bits(s, range)) {
        a.low = -0.3;
        a.high = 1.3;
        a.tics = {{"0", 0}, {"1", 1}};
        return a;
    }
    if (s.kind == value_kind::state) {
        // One row per state drawn, in state order; states only drawn beside
        // the window go below them all.
        a.places.assign(s.state_names.size(), -1);
        std::vector<std::size_t> all;
        for (std::size_t k = 0; k < range.used_states.size(); ++k)
            if (range.used_states[k]) all.push_back(k);
        if (all.empty()) return a;
        for (std::size_t i = 0; i < all.size(); ++i) a.places[all[i]] = static_cast<double>(i);
        a.low = -0.5;
        a.high = static_cast<double>(all.size()) - 0.5;
        // Evenly chosen among them when there are more than fit.
        const std::size_t shown = std::min(all.size(), max_state_tics);
        for (std::size_t i = 0; i < shown; ++i) {
            const std::size_t at = shown == all.size() ? i : i * (all.size() - 1) / (shown - 1);
            std::string label = s.state_names[all[at]];
            if (label.size() > max_tic_label) label = label.substr(0, max_tic_label - 3) + "...";
            a.tics.push_back({label, static_cast<double>(at)});
        }
        return a;
    }
    if (!range.any) return a;
    return number_axis(range.low, range.high, s.has_identity && s.kind == value_kind::integer);
}

int chart_height(const log_series& s, const chart_range& range) {
    if (plain_bits(s, range)) return bit_chart;
    if (s.kind == value_kind::state)
        return std::max<int>(44, state_row * static_cast<int>(std::min(range.used, max_state_tics)));
    return line_chart;
}

// The data of one chart: rows of time, plotted value and, for a dot, the
// value again (else NaN); a blank line at each break. Inside a run of equal
// values only its first and last point are kept.
std::string chart_data(const std::vector<chart_point>& points, const value_axis& axis) {
    std::string data;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const chart_point& p = points[i];
        const bool continued = i > 0 && !p.break_before;
        const bool goes_on = i + 1 < points.size() && !points[i + 1].break_before;
        if (continued && goes_on && points[i - 1].v == p.v && points[i + 1].v == p.v) continue;
        if (p.break_before && i > 0) data += "\n";
        const std::string y = number(axis.plotted(p.v), "%.10g");
        data += number(p.t, "%.3f") + " " + y + " " + (p.dot ? y : std::string("NaN")) + "\n";
    }
    return data;
}

std::string terminal_lines(picture_format format, int height) {
    const std::string size = std::to_string(width) + "," + std::to_string(height);
    std::string g = format == picture_format::svg
                        ? "set terminal svg size " + size + " noenhanced font 'Sans,11' background '#ffffff'\n"
                        : "set terminal pngcairo size " + size + " noenhanced font 'Sans,9' background '#ffffff'\n";
    return g + "set encoding utf8\n";
}

std::string frame_lines(double first, double last, const time_axis& times) {
    std::string g = "set xdata time\n";
    g += "set xrange [" + number(first, "%.3f") + ":" + number(last, "%.3f") + "]\n";
    g += "set xtics " + number(times.first, "%.3f") + ", " + number(times.step, "%.3f") + "\n";
    g += "set lmargin at screen " + fraction(static_cast<double>(left) / width) + "\n";
    g += "set rmargin at screen " + fraction(static_cast<double>(width - right) / width) + "\n";
    g += "set border 15 lc rgb '#909090'\n";
    g += "set grid xtics ytics lc rgb '#e8e8e8' lt 1\n";
    g += "set xtics nomirror scale 0.5\n";
    g += "set ytics nomirror scale 0.5\n";
    g += "unset key\n";
    return g;
}

std::string shading_lines(const std::vector<shaded_stretch>& stretches) {
    std::string g;
    for (std::size_t p = 0; p < stretches.size(); ++p)
        g += "set object " + std::to_string(p + 1) + " rect from " + number(stretches[p].from, "%.3f") +
             ", graph 0 to " + number(stretches[p].to, "%.3f") +
             ", graph 1 behind fc rgb '#ececec' fs solid 1.0 noborder\n";
    return g;
}

std::string heading_of(std::string_view title, const log_survey& log, std::size_t inside, double first,
                       double last) {
    const std::size_t rows = log.unix_ms.size();
    std::string heading = std::string(title) + ": " +
                          (inside == rows ? std::string() : std::to_string(inside) + " of ") +
                          std::to_string(rows) + (rows == 1 ? " sweep" : " sweeps");
    const std::string from = wall_clock(first);
    const std::string to = wall_clock(last);
    return heading + ", " + from + " to " + (to.compare(0, 10, from, 0, 10) == 0 ? to.substr(11) : to);
}

std::string note_of(const log_survey& log, bool shaded, int64_t threshold) {
    return "time: local, " + offset_text(log.utc_offset_minutes) +
           ".  A gap: the read failed in that sweep.  A gap in every chart" +
           (shaded ? ", shaded" : "") + ": no sweep for more than " +
           number(static_cast<double>(threshold) / 1000.0, "%.3g") + " s, or all reads of a sweep failed.";
}

// Where a chart stands in the picture, in pixels from the top.
struct chart_place {
    int y = 0, height = 0;
    int picture_height = 0;
};

// The commands of one chart: its place, its name, its value axis and its
// lines, dots and steps.
std::string chart_lines(std::size_t k, const log_series& s, const value_axis& axis, const chart_place& at) {
    const auto screen_y = [&](double pixels_from_top) { return fraction(1.0 - pixels_from_top / at.picture_height); };
    const auto screen_x = [&](double pixels_from_left) { return fraction(pixels_from_left / width); };
    std::string g = "set tmargin at screen " + screen_y(at.y) + "\n";
    g += "set bmargin at screen " + screen_y(at.y + at.height) + "\n";
    const double name_x = left - 76;  // clear of the widest tick labels
    const bool two_lines = s.has_identity;
    g += "set label 1 " + gnuplot_string(s.name) + " at screen " + screen_x(name_x) + ", screen " +
         screen_y(at.y + at.height / 2.0 + (two_lines ? -2 : 4)) + " right\n";
    if (two_lines)
        g += "set label 2 " + gnuplot_string(identity_text(s.id)) + " at screen " + screen_x(name_x) + ", screen " +
             screen_y(at.y + at.height / 2.0 + 12) + " right tc rgb '#808080' font ',8'\n";
    g += "set yrange [" + number(axis.low, "%.10g") + ":" + number(axis.high, "%.10g") + "]\n";
    if (axis.tics.empty()) {
        g += "unset ytics\n";
    } else {
        std::string tics;
        for (const axis_tic& t : axis.tics)
            tics += (tics.empty() ? "(" : ", ") + gnuplot_tic_label(t.label) + " " + number(t.at, "%.10g");
        g += "set ytics " + tics + ")\n";
    }
    const std::string colour = std::string("lc rgb '") + colour_of(s.kind) + "'";
    g += "plot " + gnuplot_string(plot_data_name(k + 1)) + " using ($1):2" +
         (as_steps(s.kind) ? " with steps" : " with lines") + " lw 1.5 " + colour +
         ", '' using ($1):3 with points pt 7 ps 0.5 " + colour + "\n";
    return g;
}

}  // namespace

bool picture_format_of(std::string_view path, picture_format& out) {
    if (path.size() < 4) return false;
    std::string ext(path.substr(path.size() - 4));
    // Folds ASCII letters by hand, so the locale has no say in whether ".SVG" is accepted.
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

// The script counts charts from 1, so in.data[k] has to be stored under plot_data_name(k + 1).
std::string plot_data_name(std::size_t k) {
    return "f" + std::to_string(k) + ".dat";
}

std::vector<std::size_t> rows_in_window(const log_survey& log, const plot_window& window) {
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < log.unix_ms.size(); ++r) {
        const int64_t t = log.unix_ms[r];
        if ((!window.from_ms || t >= *window.from_ms) && (!window.to_ms || t <= *window.to_ms)) rows.push_back(r);
    }
    return rows;
}

// The limit lines across the chart of s: none for a field without identity
// or one that is not a number.
const std::vector<double>* lines_of(const log_series& s, const std::vector<limit_lines>& lines) {
    if (!s.has_identity || (s.kind != value_kind::volts && s.kind != value_kind::integer)) return nullptr;
    for (const limit_lines& l : lines)
        if (l.id == s.id && !l.at.empty()) return &l.at;
    return nullptr;
}

std::string limit_arrows(const std::vector<double>* at, const value_axis& axis) {
    std::string g = "unset arrow\n";
    if (at == nullptr) return g;
    int arrow = 1;
    for (double v : *at) {
        const std::string y = number(axis.plotted(v), "%.10g");
        g += "set arrow " + std::to_string(arrow++) + " from graph 0, first " + y + " to graph 1, first " + y +
             " nohead front lc rgb '#c00000' lw 1 dt 2\n";
    }
    return g;
}

plot_input plot_script(const log_rows& rows_of_log, std::string_view title, picture_format format,
                       const plot_window& window, const std::vector<limit_lines>& lines) {
    const log_survey& log = rows_of_log.survey();
    plot_input in;
    const picture_rows rows = rows_of(log, window);
    const std::vector<std::size_t>& inside = rows.inside;
    const std::size_t n = std::min(log.series.size(), max_charts);
    if (n < log.field_count())
        in.warnings.push_back("only the first " + std::to_string(n) + " of " + std::to_string(log.field_count()) +
                              " fields are drawn");

    // The window: as asked, else the rows drawn.
    const int64_t from_ms = window.from_ms ? *window.from_ms : inside.empty() ? 0 : log.unix_ms[inside.front()];
    const int64_t to_ms = window.to_ms ? *window.to_ms : inside.empty() ? 0 : log.unix_ms[inside.back()];
    const double first = local_seconds(log, from_ms);
    double last = local_seconds(log, to_ms);
    if (last <= first) last = first + 1;

    const int64_t threshold = gap_threshold_ms(log.unix_ms);
    const chart_reading reading = read_charts(rows_of_log, rows, n, first, last, threshold);
    std::vector<value_axis> axes;
    int height = top + bottom;
    for (std::size_t k = 0; k < n; ++k) {
        chart_range range = reading.ranges[k];
        if (const std::vector<double>* at = lines_of(log.series[k], lines))
            for (double v : *at) range.add(v, log.series[k].kind);
        axes.push_back(axis_of(log.series[k], range));
        in.data.push_back(chart_data(reading.points[k], axes.back()));
        height += chart_height(log.series[k], reading.ranges[k]) + (k > 0 ? gap : 0);
    }

    const bool shaded = !reading.stretches.empty() && reading.stretches.size() <= max_shaded_pauses;
    const time_axis times = time_axis_for(first, last);
    std::string& g = in.script;
    g += terminal_lines(format, height);
    g += frame_lines(first, last, times);
    if (shaded) g += shading_lines(reading.stretches);
    g += "set multiplot\n";

    // The title and the note, as labels of the first and last chart.
    const auto screen_y = [&](double pixels_from_top) { return fraction(1.0 - pixels_from_top / height); };
    chart_place at{top, 0, height};
    for (std::size_t k = 0; k < n; ++k) {
        at.height = chart_height(log.series[k], reading.ranges[k]);
        g += "\n# " + std::to_string(k + 1) + "\n";
        g += "unset label\n";
        if (k == 0)
            g += "set label 101 " + gnuplot_string(heading_of(title, log, inside.size(), first, last)) +
                 " at screen 0.5, screen " + screen_y(top / 2.0) + " center font ',12'\n";
        if (k + 1 == n) {
            g += "set format x '" + times.format + "'\n";
            g += "set label 102 " + gnuplot_string(note_of(log, shaded, threshold)) + " at screen " +
                 fraction(static_cast<double>(note_left) / width) + ", screen " + screen_y(height - 14) +
                 " left tc rgb '#606060' font ',8'\n";
        } else {
            g += "set format x ''\n";
        }
        g += limit_arrows(lines_of(log.series[k], lines), axes[k]);
        g += chart_lines(k, log.series[k], axes[k], at);
        at.y += at.height + gap;
    }
    g += "unset multiplot\n";
    return in;
}

}  // namespace dorvan
