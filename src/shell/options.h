#pragma once
// The command line:
//   dorvan [OPTIONS] [REVISION]
// The first argument that is not an option gives the revision letter (its
// first character); options may stand before or after it. "--" ends the
// options: what follows is taken as operands even when it starts with '-'.
// Options without a value refuse one given with '=' ("--help=yes").
#include <cstdint>
#include <string>
#include <vector>

namespace dorvan {

struct options {
    char revision = 'd';
    std::string port;          // empty: $DORVAN_PORT, else /dev/ttyS0
    bool simulate = false;
    std::string directory;     // -C: change here first
    uint64_t count_ns = 100;   // one count of the design's waits
    int rx_timeout_ms = 500;
    bool help = false;
    bool version = false;
};

extern const char usage_text[];

// Fills `out`; false with a one-line reason in `error` for an unknown option
// or a bad value.
bool parse_options(const std::vector<std::string>& args, options& out, std::string& error);

// The serial device to open: --port, else $DORVAN_PORT, else /dev/ttyS0.
std::string port_path(const options& o);

}  // namespace dorvan
