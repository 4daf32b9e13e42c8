#pragma once
// Running gnuplot on a plot_input: the platform part of the picture.
//  - A private temporary directory (mkdtemp under $TMPDIR or /tmp, mode
//    0700) holds the script, the data, gnuplot's picture and its messages;
//    it is removed with everything in it before run_gnuplot returns.
//  - gnuplot is started without a shell (posix_spawnp with an argument
//    vector: "gnuplot -d plot.gp", -d so that no start-up file of the user
//    changes the picture), in that directory, so that it reads its files by
//    plain relative names whatever bytes the directory's path holds;
//    standard input from /dev/null.
//  - The ending signals (signals/ending_signals.h: every signal whose default
//    ends the program) are held from the directory's making to its removal. One that arrives ends gnuplot (SIGTERM, then SIGKILL after
//    gnuplot_grace), waits for it, removes the directory and then takes its
//    default effect, so the program ends as a signal ends it. gnuplot runs
//    with the signals as they were.
//  - gnuplot that runs longer than gnuplot_time_limit is ended the same way
//    and reported.
//  - Only when gnuplot ends with status 0 and wrote a picture is it copied
//    to the output path, so a failed run leaves an existing file as it was.
#include <chrono>
#include <string>

#include "records/plot_script.h"

namespace dorvan {

constexpr std::chrono::seconds gnuplot_grace{2};
constexpr std::chrono::seconds gnuplot_time_limit{600};

// Writes the script and data, runs gnuplot and writes its picture to
// output_path; false with the reason in error.
bool run_gnuplot(const plot_input& input, const std::string& output_path, std::string& error);

}  // namespace dorvan
