#pragma once
// "dorvan plot LOG.csv -o FILE.svg|FILE.png": reads a value log and draws
// its picture with gnuplot.
#include <string>

namespace dorvan::records {

// False with a one-line reason (or gnuplot's first lines) in error.
bool plot_value_log(const std::string& log_path, const std::string& output_path, std::string& error);

}  // namespace dorvan::records
