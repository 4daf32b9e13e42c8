// dorvan: the operator's diagnostic console for the PCU.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "shell/bench_settings.h"
#include "shell/console_main.h"
#include "shell/options.h"
#include "shell/read_main.h"
#include "shell/verify_main.h"

int main(int argc, char** argv) {
    using namespace dorvan;
    // "read" and "verify" are subcommands only as the exact first word; any
    // other first word keeps the revision rule ("reader" is revision r).
    if (argc > 1 && std::strcmp(argv[1], "read") == 0)
        return read_main(std::vector<std::string>(argv + 2, argv + argc));
    if (argc > 1 && std::strcmp(argv[1], "verify") == 0)
        return verify_main(std::vector<std::string>(argv + 2, argv + argc));
    const std::vector<std::string> args(argv + 1, argv + argc);
    options opt;
    std::string error;
    if (!parse_options(args, opt, error)) {
        const char* program = opt.plot ? "dorvan plot" : "dorvan";
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, error.c_str(), program);
        return 2;
    }
    if (!opt.help && !opt.version && !opt.plot && !opt.list &&
        !settings_then_command_line(args, parse_options, "dorvan", opt, error)) {
        std::fprintf(stderr, "dorvan: %s\n", error.c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(opt.plot ? plot_usage_text : usage_text, stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("dorvan %s\n", DORVAN_VERSION);
        return 0;
    }
    if (opt.list) {
        std::fputs(format_port_list(list_serial_ports("/")).c_str(), stdout);
        return 0;
    }
    return console_main(opt);
}
