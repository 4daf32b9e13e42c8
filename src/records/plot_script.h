#pragma once
// The picture of a value log, as a gnuplot script and its data: one small
// chart per field, one above the other, sharing the time axis (local time
// of the log's first row); bits and states as steps, volts and integers as
// lines, a gap wherever a cell is empty and a dot for a value between two
// gaps.
//
// The script writes the picture to gnuplot's standard output and reads the
// data of field k (counted from 1) from data_dir/fK.dat: rows of time,
// value and, for a value standing alone between gaps, the value again (else
// NaN); a blank line at each gap. Inside a run of equal values only its
// first and last row are kept: the picture is the same, with far fewer
// segments for the renderer. Text from the log reaches the script only inside
// single-quoted strings (where gnuplot substitutes nothing) with control
// bytes and non-ASCII bytes replaced, and every label is drawn without
// enhanced-text markup.
#include <string>
#include <string_view>
#include <vector>

#include "records/log_read.h"

namespace dorvan::records {

enum class picture_format { svg, png };

// By the extension of path: ".svg" or ".png" in either case.
bool picture_format_of(std::string_view path, picture_format& out);

struct plot_input {
    std::string script;
    std::vector<std::string> data;  // per field, in column order
};

// The data file of field k (from 1) in data_dir.
std::string plot_data_path(std::string_view data_dir, std::size_t k);

plot_input plot_script(const value_log_data& log, std::string_view title, picture_format format,
                       std::string_view data_dir);

// text as a gnuplot single-quoted string.
std::string gnuplot_string(std::string_view text);

}  // namespace dorvan::records
