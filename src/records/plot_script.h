#pragma once
// The picture of a value log, as a gnuplot script and its data: one small
// chart per field, one above the other, sharing the time axis (local time
// of the log's first row); bits and states as steps, volts and integers as
// lines, a gap wherever a cell is empty and a dot for a value between two
// gaps. A pause with no rows (row_gaps.h) is a gap in every chart; so are
// rows whose reads all failed. Each such stretch, from the last row with a
// value before it to the first after it, is shaded grey while there are at
// most max_shaded_pauses of them.
//
// The script is run in the directory of its data: it writes the picture to
// gnuplot's standard output and reads the data of field k (counted from 1)
// from the relative name fK.dat, so no path of the machine reaches it. Each
// data file holds rows of time, plotted value and, for a value standing
// alone between gaps, the value again (else NaN); a blank line at each gap.
// Numbers are plotted in the units of their axis (value_axis.h). Inside a
// run of equal values only its first and last row are kept: the picture is
// the same, with far fewer segments for the renderer.
//
// Text from the log reaches the script only inside single-quoted strings
// (where gnuplot substitutes nothing) with control bytes and non-ASCII bytes
// replaced; in tic labels, which gnuplot reads as formats, '%' is doubled.
// Every label is drawn without enhanced-text markup, and inside the picture
// (a state's tic label is cut at 24 characters). A state chart labels at
// most max_state_tics of its states, at most max_charts fields are drawn,
// and each chart's data holds a few points per pixel column (chart_points.h),
// so that no log makes a picture too large to hold or slow to draw.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/log_read.h"

namespace dorvan {

constexpr std::size_t max_charts = max_read_fields;
constexpr std::size_t max_state_tics = 16;
constexpr std::size_t max_shaded_pauses = 200;

enum class picture_format { svg, png };

// By the extension of path: ".svg" or ".png" in either case.
bool picture_format_of(std::string_view path, picture_format& out);

// The stretch of time to draw, in ms since 1970 UTC; an open end is the
// log's first or last row.
struct plot_window {
    std::optional<int64_t> from_ms, to_ms;
};

struct plot_input {
    std::string script;
    std::vector<std::string> data;      // per drawn field, in column order
    std::vector<std::string> warnings;  // what was left out of the picture
};

// The data file of field k (from 1), relative to the script's directory.
std::string plot_data_name(std::size_t k);

// The log's rows in the window, in log order.
std::vector<std::size_t> rows_in_window(const log_survey& log, const plot_window& window);

// The rows are read once (log_rows::each_row); what the picture keeps of
// them is a few points per pixel column of each chart (chart_points.h).
// Horizontal lines across the chart of the field that reads `id`: the
// ends of its limits band, in the values' unit. The chart's range takes
// them in, so each line is seen.
struct limit_lines {
    item_identity id;
    std::vector<double> at;
};

plot_input plot_script(const log_rows& log, std::string_view title, picture_format format,
                       const plot_window& window = {}, const std::vector<limit_lines>& lines = {});

// text as a gnuplot single-quoted string.
std::string gnuplot_string(std::string_view text);

// text as a tic label: a single-quoted string that gnuplot's format reading
// gives back unchanged.
std::string gnuplot_tic_label(std::string_view text);

}  // namespace dorvan
