/*
 * Parses whole command lines into read_options and compares the fields, the defaults and the exact
 * error texts. A good line fills the link settings, output form, pacing and an ordered list of
 * sources, which are items or screen files. Values left out of an item come from the item before
 * it on the line, so the order of arguments matters.
 */
#include "script/read_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

TEST(ReadOptions, Accepted) {
    read_options o;
    std::string error;
    // Options and items may be mixed, and a value may be the next argument or follow an equals
    // sign: "--count=3" and "--count-ns 0" are both taken.
    ASSERT_TRUE(parse_read_options({"-p", "/dev/ttyUSB0", "H,0100,A,0", "--json", "--every", "0.5", "--count=3",
                                    "--screen", "dash_d.scn", "T,0012", "--rx-timeout=40", "--count-ns", "0"},
                                   o, error))
        << error;
    EXPECT_EQ(o.link.port, "/dev/ttyUSB0");
    EXPECT_FALSE(o.link.simulate);
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.every_given);
    EXPECT_DOUBLE_EQ(o.every_s, 0.5);
    EXPECT_TRUE(o.count_given);
    EXPECT_EQ(o.count, 3u);
    EXPECT_EQ(o.link.rx_timeout_ms, 40);
    EXPECT_EQ(o.link.count_ns, 0u);
    // Items and screens in command-line order; the format carries over the
    // screen file to the next command-line item.
    ASSERT_EQ(o.sources.size(), 3u);
    // An empty screen_file tells a command-line item from a screen source.
    EXPECT_EQ(o.sources[0].screen_file, "");
    EXPECT_EQ(o.sources[0].item.item.address, 0x0100);
    EXPECT_EQ(o.sources[1].screen_file, "dash_d.scn");
    EXPECT_EQ(o.sources[2].item.item.loc, 'T');
    EXPECT_EQ(o.sources[2].item.item.disp_format, 'A');
}

TEST(ReadOptions, Defaults) {
    read_options o;
    std::string error;
    // "--" ends the options. "X,0" gives no format, so the first item's default R applies.
    ASSERT_TRUE(parse_read_options({"--simulate", "--", "X,0"}, o, error)) << error;
    EXPECT_TRUE(o.link.simulate);
    EXPECT_FALSE(o.json);
    EXPECT_FALSE(o.every_given);
    // The given flags tell a value from the command line from a default: count is 1 below without
    // having been asked for.
    EXPECT_FALSE(o.count_given);
    EXPECT_EQ(o.count, 1u);
    EXPECT_EQ(o.link.rx_timeout_ms, 500);
    EXPECT_EQ(o.link.count_ns, 100u);
    ASSERT_EQ(o.sources.size(), 1u);
    EXPECT_EQ(o.sources[0].item.item.disp_format, 'R');

    read_options h;
    EXPECT_TRUE(parse_read_options({"--help"}, h, error)) << "help needs no item";
    EXPECT_TRUE(h.help);
}

struct refused_case {
    std::vector<std::string> args;
    const char* error;
};

TEST(ReadOptions, Refused) {
    // Errors name the option as it was typed, "-p" or "--port", and number errors quote the value
    // with its unit and range. "2x" is refused for what follows the digit, and "nan" because it
    // lies in no range although it reads as a floating-point number. After "--", "--json" is taken
    // as an item and fails as one.
    const refused_case cases[] = {
        {{}, "no item to read"},
        {{"--json"}, "no item to read"},
        {{"--bogus", "H,0100"}, "unknown option --bogus"},
        {{"-x", "H,0100"}, "unknown option -x"},
        {{"--bogus=1", "H,0100"}, "unknown option --bogus"},
        {{"-p", "rfc2217://localhost", "H,0100"}, "bad port URL rfc2217://localhost: ':PORT' missing"},
        {{"--port=socket://[::1:4001", "H,0100"},
         "bad port URL socket://[::1:4001: ']' missing after the IPv6 address"},
        {{"--profile=", "H,0100"}, "option --profile needs a profile name"},
        {{"H,0100", "--port"}, "option --port needs a value"},
        {{"-p", "", "H,0100"}, "option -p needs a device path"},
        {{"--screen", "", "H,0100"}, "option --screen needs a file name"},
        {{"--every", "soon", "H,0100"}, "bad value for --every: 'soon' (seconds, 0 to 1000000)"},
        {{"--every", "-1", "H,0100"}, "bad value for --every: '-1' (seconds, 0 to 1000000)"},
        {{"--every", "nan", "H,0100"}, "bad value for --every: 'nan' (seconds, 0 to 1000000)"},
        {{"--count", "0", "H,0100"}, "bad value for --count: '0' (rounds, 1 to 4294967295)"},
        {{"--count", "2x", "H,0100"}, "bad value for --count: '2x' (rounds, 1 to 4294967295)"},
        {{"--rx-timeout", "0", "H,0100"}, "bad value for --rx-timeout: '0' (milliseconds, 1 to 600000)"},
        {{"--json=yes", "H,0100"}, "option --json takes no value"},
        {{"H,0100", "h,0102"}, "bad item 'h,0102': the location must be H, T or X"},
        {{"--", "--json"}, "bad item '--json': not a location, an address and optionally a format and a bit, as in "
                           "H,0100,A,0"},
    };
    for (const refused_case& c : cases) {
        read_options o;
        std::string error;
        EXPECT_FALSE(parse_read_options(c.args, o, error)) << c.error;
        // The whole text is compared, not just its beginning, so a change of wording in the item
        // parser's messages shows up here too.
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace dorvan
