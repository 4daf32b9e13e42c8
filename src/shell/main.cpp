// dorvan: the operator's diagnostic console for the PCU.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "shell/console_main.h"
#include "shell/options.h"
#include "shell/read_main.h"

int main(int argc, char** argv) {
    using namespace dorvan;
    // "read" is a subcommand only as the exact first word; any other first
    // word keeps the revision rule ("reader" is revision r).
    if (argc > 1 && std::strcmp(argv[1], "read") == 0)
        return read_main(std::vector<std::string>(argv + 2, argv + argc));
    options opt;
    std::string error;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
        std::fprintf(stderr, "dorvan: %s\n%s", error.c_str(), opt.plot ? plot_usage_text : usage_text);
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
