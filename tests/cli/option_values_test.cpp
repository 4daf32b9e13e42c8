// Option values taken from the scanner, and the one way they are refused.
#include "cli/option_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/link_options.h"

namespace dorvan {
namespace {

// The first argument's value through `take`; "ok:" and what it gave, or
// "error:" and the reason.
template <typename Take>
std::string taken(std::vector<std::string> args, Take take) {
    // The first call of next() moves the scanner onto the option; take then reads its value,
    // whether that is joined by "=" or is the next argument.
    arg_scanner sc(std::move(args));
    EXPECT_TRUE(sc.next());
    std::string error;
    std::string shown;
    return take(sc, shown, error) ? "ok:" + shown : "error:" + error;
}

// take_number of the type T into a T, shown as text.
template <typename T>
auto number_taker(const char* unit, T low, T high) {
    // Captures by value, because the returned function is called after the parameters of
    // number_taker are gone.
    return [=](arg_scanner& sc, std::string& shown, std::string& error) {
        T v{};
        const bool ok = take_number(sc, unit, low, high, v, error);
        // Written even when the value was refused; taken() then shows the error and ignores this
        // text.
        shown = std::to_string(v);
        return ok;
    };
}

TEST(OptionValues, NumbersAreRefusedNamingTheOptionTheValueTheUnitAndTheRange) {
    // The type is deduced from the two bounds, here int. Both bounds must have the same type,
    // which is why the rounds below spell out uint64_t twice.
    const auto ms = number_taker("milliseconds", 1, 600'000);
    EXPECT_EQ(taken({"--rx-timeout", "40"}, ms), "ok:40");
    EXPECT_EQ(taken({"--rx-timeout=0"}, ms), "error:bad value for --rx-timeout: '0' (milliseconds, 1 to 600000)");
    EXPECT_EQ(taken({"--rx-timeout", ""}, ms), "error:bad value for --rx-timeout: '' (milliseconds, 1 to 600000)");
    EXPECT_EQ(taken({"--rx-timeout"}, ms), "error:option --rx-timeout needs a value");
    const auto rounds = number_taker("rounds", uint64_t{1}, uint64_t{4'294'967'295u});
    EXPECT_EQ(taken({"--count", "0"}, rounds), "error:bad value for --count: '0' (rounds, 1 to 4294967295)");
    // Decimal bounds are written as they were given, without an exponent.
    const auto seconds = number_taker("seconds", 0.0, 1e6);
    // The six decimals come from std::to_string on a double, not from take_number.
    EXPECT_EQ(taken({"--every", "0.25"}, seconds), "ok:0.250000");
    // Comparisons with nan are false, so it is neither below 0 nor above 1000000; a check for
    // values outside the range would let it pass, yet it must be refused.
    EXPECT_EQ(taken({"--every", "nan"}, seconds), "error:bad value for --every: 'nan' (seconds, 0 to 1000000)");
    const auto speed = number_taker("", 0.001, 1000.0);  // no unit: the range alone
    EXPECT_EQ(taken({"--speed", "0"}, speed), "error:bad value for --speed: '0' (0.001 to 1000)");
}

// An empty value, joined or separate, is told apart from a missing one: the first names what is
// needed, the second says only that a value is. A lone "-" counts as text.
TEST(OptionValues, TextMustNotBeEmpty) {
    auto take = [](arg_scanner& sc, std::string& shown, std::string& error) {
        return take_text(sc, shown, "a directory", error);
    };
    EXPECT_EQ(taken({"--log", "logs"}, take), "ok:logs");
    EXPECT_EQ(taken({"--log=-"}, take), "ok:-");
    EXPECT_EQ(taken({"--log="}, take), "error:option --log needs a directory");
    EXPECT_EQ(taken({"--log", ""}, take), "error:option --log needs a directory");
    EXPECT_EQ(taken({"--log"}, take), "error:option --log needs a value");
    EXPECT_EQ(bad_value_error("simulate", "maybe", "yes or no"), "bad value for simulate: 'maybe' (yes or no)");
}

// A port check that takes only names under /dev.
bool dev_only(const std::string& port, std::string& error) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (port.rfind("/dev/", 0) == 0) return true;
    error = "not a device: " + port;
    return false;
}

TEST(LinkOptions, EachOptionLandsInItsFieldAndABadOneChangesNothing) {
    // Each row gives the fields in the order port, simulate, receive time-out, count and exchange
    // time-out. Values left off the end keep their defaults, and the 500 and 100 repeated in the
    // rows are the defaults of options not given. A refused row expects {}, an untouched
    // link_options.
    const struct {
        std::vector<std::string> args;
        std::string error;  // "" when taken
        link_options want;
    } cases[] = {
        {{"-p", "/dev/ttyUSB0"}, "", {"/dev/ttyUSB0", false, 500, 100}},
        {{"--port=/dev/pts/3"}, "", {"/dev/pts/3", false, 500, 100}},
        {{"--simulate"}, "", {"", true, 500, 100}},
        {{"--rx-timeout", "20"}, "", {"", false, 20, 100}},
        {{"--count-ns=0"}, "", {"", false, 500, 0}},
        {{"--count-ns", "1000000000"}, "", {"", false, 500, 1'000'000'000}},
        {{"--exchange-timeout", "750"}, "", {"", false, 500, 100, 750}},
        {{"--exchange-timeout", "0"},
         "bad value for --exchange-timeout: '0' (milliseconds, 1 to 12000000)",
         {}},
        {{"-p", ""}, "option -p needs a device path", {}},
        {{"--port"}, "option --port needs a value", {}},
        {{"--port", "ttyS1"}, "not a device: ttyS1", {}},
        {{"--simulate=no"}, "option --simulate takes no value", {}},
        {{"--rx-timeout", "12ms"}, "bad value for --rx-timeout: '12ms' (milliseconds, 1 to 600000)", {}},
        {{"--rx-timeout", "600001"}, "bad value for --rx-timeout: '600001' (milliseconds, 1 to 600000)", {}},
        {{"--count-ns", "-1"}, "bad value for --count-ns: '-1' (a number of nanoseconds, 0 to 1000000000)", {}},
        {{"--count-ns", "fast"}, "bad value for --count-ns: 'fast' (a number of nanoseconds, 0 to 1000000000)", {}},
    };
    for (const auto& c : cases) {
        arg_scanner sc(c.args);
        ASSERT_TRUE(sc.next());
        ASSERT_TRUE(is_link_option(sc.name())) << sc.name();
        // Fresh for each row, so a field set by one option cannot hide a fault in the next.
        link_options got;
        std::string error;
        // The call must succeed exactly in the rows with no expected error. The fields are then
        // compared in both cases, which shows that a refusal changed nothing.
        EXPECT_EQ(take_link_option(sc, got, dev_only, error), c.error.empty()) << c.args[0];
        EXPECT_EQ(error, c.error) << c.args[0];
        EXPECT_EQ(got.port, c.want.port) << c.args[0];
        EXPECT_EQ(got.simulate, c.want.simulate) << c.args[0];
        EXPECT_EQ(got.rx_timeout_ms, c.want.rx_timeout_ms) << c.args[0];
        EXPECT_EQ(got.count_ns, c.want.count_ns) << c.args[0];
        EXPECT_EQ(got.exchange_timeout_ms, c.want.exchange_timeout_ms) << c.args[0];
    }
    // Options that belong elsewhere must not be claimed, including "-P" and "--ports", which
    // differ from the port option only by case or one letter.
    for (const char* name : {"--log", "-C", "--publish", "--json", "-P", "--ports"})
        EXPECT_FALSE(is_link_option(name)) << name;
}

// With 100 ms to receive, the exchange gets 20 x 100 = 2000 ms; an explicit 350 replaces that
// product altogether.
TEST(LinkOptions, TheExchangeTimeOutIsTwentyReceiveTimeOutsUnlessSet) {
    link_options link;
    link.rx_timeout_ms = 100;
    EXPECT_EQ(exchange_timeout(link), std::chrono::milliseconds(2000));
    link.exchange_timeout_ms = 350;
    EXPECT_EQ(exchange_timeout(link), std::chrono::milliseconds(350));
}

TEST(LinkOptions, PortComesFromOptionThenEnvironmentThenDefault) {
    // The environment belongs to the whole process, so the variable is cleared first, lest the
    // caller's own value decide the result, and again at the end for the tests that follow.
    link_options o;
    ::unsetenv("DORVAN_PORT");
    EXPECT_EQ(port_path(o), "/dev/ttyS0");
    ::setenv("DORVAN_PORT", "/dev/ttyUSB1", 1);
    EXPECT_EQ(port_path(o), "/dev/ttyUSB1");
    ::setenv("DORVAN_PORT", "", 1);
    EXPECT_EQ(port_path(o), "/dev/ttyS0") << "an empty $DORVAN_PORT names no port";
    ::setenv("DORVAN_PORT", "/dev/ttyUSB1", 1);
    // The variable is still set here, so this shows the option winning over it and not merely
    // filling a gap.
    o.port = "/dev/ttyS1";
    EXPECT_EQ(port_path(o), "/dev/ttyS1");
    ::unsetenv("DORVAN_PORT");
}

}  // namespace
}  // namespace dorvan
