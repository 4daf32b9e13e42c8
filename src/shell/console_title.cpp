/*
 * Builds the window title piece by piece; with no log directory or trace file it ends after the
 * port.
 */
#include "shell/console_title.h"

namespace dorvan {

std::string console_title(const options& o) {
    std::string title = "DORVAN - " + (o.link.simulate ? std::string("simulated PCU") : port_path(o.link));
    if (!o.log_dir.empty()) title += " - log: " + o.log_dir;
    if (!o.trace_file.empty()) title += " - trace: " + o.trace_file;
    return title;
}

}  // namespace dorvan
