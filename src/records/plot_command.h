#pragma once
// "dorvan plot LOG.csv -o FILE.svg|FILE.png [--from TIME] [--to TIME]":
// reads a value log and draws its picture, or the window from..to of it
// (plot_time.h), with gnuplot. A log larger than max_plotted_log_bytes
// (weeks of polling) is refused, so no file can fill the memory.
#include <cstddef>
#include <string>
#include <vector>

namespace dorvan {

constexpr std::size_t max_plotted_log_bytes = std::size_t{256} << 20;

struct plot_request {
    std::string log_path, output_path;
    std::string from, to;  // empty: the log's first or last row
};

// False with a one-line reason (or gnuplot's first lines) in error. What
// was left out of the picture (a cut row, cells that cannot be drawn) is
// said in warnings, one line each, whether or not it was drawn.
bool plot_value_log(const plot_request& request, std::string& error, std::vector<std::string>& warnings);

}  // namespace dorvan
