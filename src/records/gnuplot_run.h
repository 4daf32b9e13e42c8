#pragma once
// Running gnuplot on a plot_input: the platform part of the picture.
//  - A private temporary directory (mkdtemp under $TMPDIR or /tmp, mode
//    0700) holds the script, the data, gnuplot's picture and its messages;
//    it is removed with everything in it when the workspace goes.
//  - gnuplot is started without a shell (posix_spawnp with an argument
//    vector: "gnuplot -d SCRIPT", -d so that no start-up file of the user
//    changes the picture), standard input from /dev/null.
//  - Only when gnuplot ends with status 0 and wrote a picture is it copied
//    to the output path, so a failed run leaves an existing file as it was.
#include <optional>
#include <string>

#include "records/plot_script.h"

namespace dorvan::records {

class gnuplot_workspace {
public:
    static std::optional<gnuplot_workspace> create(std::string& error);

    gnuplot_workspace(gnuplot_workspace&& other) noexcept;
    gnuplot_workspace& operator=(gnuplot_workspace&&) = delete;
    gnuplot_workspace(const gnuplot_workspace&) = delete;
    gnuplot_workspace& operator=(const gnuplot_workspace&) = delete;
    ~gnuplot_workspace();

    // Where the script finds its data files.
    const std::string& data_dir() const { return dir_; }

    // Writes the script and data, runs gnuplot and writes its picture to
    // output_path; false with the reason in error.
    bool run(const plot_input& input, const std::string& output_path, std::string& error);

private:
    explicit gnuplot_workspace(std::string dir) : dir_(std::move(dir)) {}
    std::string dir_;
};

}  // namespace dorvan::records
