// Reading a command line one argument at a time.
#include "cli/arg_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

// Scans `args` where --port and -p take values and every other option is a
// flag; each argument becomes "opt:NAME", "opt:NAME=VALUE" or "arg:TEXT", or
// "error:REASON" and the scan stops.
std::vector<std::string> scan(std::vector<std::string> args) {
    // The scanner gets its own vector, moved from the by-value parameter, so the shared table of
    // cases stays unchanged.
    arg_scanner sc(std::move(args));
    std::vector<std::string> out;
    std::string error;
    while (sc.next()) {
        if (!sc.is_option()) {
            out.push_back("arg:" + sc.arg());
            continue;
        }
        std::string v;
        const bool takes_value = sc.name() == "--port" || sc.name() == "-p";
        // Both calls return false with a reason in `error`: one when no value can be found, the
        // other when a flag was given one.
        const bool ok = takes_value ? sc.value(v, error) : sc.no_value(error);
        if (!ok) {
            out.push_back("error:" + error);
            break;
        }
        // The equals sign is added even for an empty value, so "--port=" shows as "opt:--port="
        // and differs from a flag.
        out.push_back("opt:" + sc.name() + (takes_value ? "=" + v : ""));
    }
    return out;
}

// `name` becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct scan_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> scanned;
};

// After an option that takes a value, the next argument is used as it stands, even if it looks
// like an option: "-p", "--simulate" gives one entry. An error entry comes last, since the scan
// stops there.
const scan_case scan_cases[] = {
    {"nothing", {}, {}},
    {"operands", {"e5", "x"}, {"arg:e5", "arg:x"}},
    {"value_after_equals", {"--port=/dev/ttyUSB0"}, {"opt:--port=/dev/ttyUSB0"}},
    {"value_as_next", {"--port", "/dev/ttyS0", "e"}, {"opt:--port=/dev/ttyS0", "arg:e"}},
    {"short_value_as_next", {"-p", "--simulate"}, {"opt:-p=--simulate"}},
    {"empty_value_after_equals", {"--port="}, {"opt:--port="}},
    {"value_missing", {"--port"}, {"error:option --port needs a value"}},
    {"flag", {"--help"}, {"opt:--help"}},
    {"flag_with_a_value", {"--help=yes"}, {"error:option --help takes no value"}},
    {"flag_with_an_empty_value", {"--help="}, {"error:option --help takes no value"}},
    {"double_dash_ends_options", {"--", "-e", "--help"}, {"arg:-e", "arg:--help"}},
    {"second_double_dash_is_an_operand", {"--", "--"}, {"arg:--"}},
    {"lone_dash_is_an_operand", {"-"}, {"arg:-"}},
    {"equals_in_a_short_option_is_its_name", {"-x=1"}, {"opt:-x=1"}},
};

class ArgScanner : public ::testing::TestWithParam<scan_case> {};

TEST_P(ArgScanner, ReadsOptionsValuesAndOperands) {
    // The lists are compared whole, so a missing, extra or reordered entry fails as well.
    const scan_case& c = GetParam();
    EXPECT_EQ(scan(c.args), c.scanned);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgScanner, ::testing::ValuesIn(scan_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArgScannerUnknown, NamesTheOptionWithoutItsValue) {
    arg_scanner sc({"--bogus=1"});
    // The scanner has to stand on an argument before it can be asked about it.
    ASSERT_TRUE(sc.next());
    EXPECT_EQ(sc.unknown(), "unknown option --bogus");
}

}  // namespace
}  // namespace dorvan
