/*
 * Sorts the options of a run into run_options, handing those of the link to take_link_option.
 * Callers must ask is_run_option first, as the last branch takes whatever name is left.
 */
#include "cli/run_options.h"

#include "cli/option_values.h"

namespace dorvan {

bool is_run_option(const std::string& name) {
    return is_link_option(name) || name == "--coalesce" || name == "-C" || name == "--profile" ||
           name == "--log" || name == "--trace" || name == "--limits";
}

bool take_run_option(arg_scanner& sc, run_options& out, port_check usable_port, std::string& error) {
    const std::string& name = sc.name();
    if (is_link_option(name)) return take_link_option(sc, out.link, usable_port, error);
    if (name == "--coalesce") {
        // The flag is set only once a value given with '=' has been ruled out.
        if (!sc.no_value(error)) return false;
        out.coalesce = true;
        return true;
    }
    // -C may be given empty: an empty directory is no change.
    if (name == "-C") return sc.value(out.directory, error);
    if (name == "--profile") return take_text(sc, out.profile, "a profile name", error);
    if (name == "--log") return take_text(sc, out.log_dir, "a directory", error);
    if (name == "--trace") return take_text(sc, out.trace_file, "a file name", error);
    // Of the names is_run_option accepts, only --limits is left at this point.
    return take_text(sc, out.limits_file, "a file name", error);
}

}  // namespace dorvan
