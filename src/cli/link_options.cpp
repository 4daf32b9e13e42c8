/*
 * Reads the options of the PCU link into link_options and works out the values that have a
 * fallback. Callers must ask is_link_option first, because take_link_option treats a name it does
 * not test for as the port.
 */
#include "cli/link_options.h"

#include <cstdlib>

#include "cli/option_values.h"

namespace dorvan {

bool is_link_option(const std::string& name) {
    return name == "-p" || name == "--port" || name == "--simulate" || name == "--rx-timeout" ||
           name == "--exchange-timeout" || name == "--count-ns";
}

bool take_link_option(arg_scanner& sc, link_options& out, port_check usable_port, std::string& error) {
    const std::string& name = sc.name();
    if (name == "--simulate") {
        if (!sc.no_value(error)) return false;
        out.simulate = true;
        return true;
    }
    if (name == "--rx-timeout") return take_number(sc, "milliseconds", 1, 600'000, out.rx_timeout_ms, error);
    // The range starts at 1, which leaves 0 free to mean that the option was not given.
    if (name == "--exchange-timeout")
        return take_number(sc, "milliseconds", 1, 12'000'000, out.exchange_timeout_ms, error);
    if (name == "--count-ns")
        return take_number(sc, "a number of nanoseconds", uint64_t{0}, uint64_t{1'000'000'000}, out.count_ns, error);
    // Held in a local until usable_port accepts it, so a refused port leaves out.port as it was.
    std::string port;
    if (!take_text(sc, port, "a device path", error) || !usable_port(port, error)) return false;
    out.port = std::move(port);
    return true;
}

std::chrono::milliseconds exchange_timeout(const link_options& link) {
    // The default is generous: an honest monitor needs a few receive
    // time-outs at the most, even with a late character.
    constexpr int64_t timeouts_per_exchange = 20;
    // With the default rx_timeout_ms of 500 this gives 20 * 500 = 10000 ms.
    return std::chrono::milliseconds(link.exchange_timeout_ms > 0 ? link.exchange_timeout_ms
                                                                  : timeouts_per_exchange * link.rx_timeout_ms);
}

std::string port_path(const link_options& link) {
    if (!link.port.empty()) return link.port;
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("DORVAN_PORT"); env != nullptr && env[0] != '\0') return env;
    return "/dev/ttyS0";
}

}  // namespace dorvan
