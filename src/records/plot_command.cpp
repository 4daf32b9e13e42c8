#include "records/plot_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "records/gnuplot_run.h"
#include "records/log_read.h"
#include "records/plot_script.h"

namespace dorvan::records {

bool plot_value_log(const std::string& log_path, const std::string& output_path, std::string& error) {
    picture_format format;
    if (!picture_format_of(output_path, format)) {
        error = "the picture's name must end in .svg or .png: " + output_path;
        return false;
    }
    struct stat st{};
    if (::stat(log_path.c_str(), &st) != 0) {
        error = log_path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = log_path + ": not a regular file";
        return false;
    }
    std::ifstream in(log_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        error = log_path + ": cannot be read";
        return false;
    }
    value_log_data log;
    if (!read_value_log(text.str(), log, error)) {
        error = log_path + ": " + error;
        return false;
    }
    if (log.series.empty() || log.unix_ms.empty()) {
        error = log_path + ": " + (log.series.empty() ? "no fields" : "no rows") + " to draw";
        return false;
    }
    std::optional<gnuplot_workspace> workspace = gnuplot_workspace::create(error);
    if (!workspace) return false;
    const std::size_t slash = log_path.find_last_of('/');
    const std::string title = slash == std::string::npos ? log_path : log_path.substr(slash + 1);
    return workspace->run(plot_script(log, title, format, workspace->data_dir()), output_path, error);
}

}  // namespace dorvan::records
