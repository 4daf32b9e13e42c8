/*
 * Checks the exact title text for given options: program name, port, then the log directory and
 * trace file where they are set. Each test first clears DORVAN_PORT, because that variable
 * supplies the port when the options name none.
 */
#include "shell/console_title.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace dorvan {
namespace {

// $DORVAN_PORT unset for the test, and put back after it.
struct without_port_variable {
    std::optional<std::string> old;
    without_port_variable() {
        // Copied at once, since the pointer from getenv may not outlive a change to the
        // environment.
        if (const char* v = std::getenv("DORVAN_PORT")) old = v;
        ::unsetenv("DORVAN_PORT");
    }
    ~without_port_variable() {
        if (old) ::setenv("DORVAN_PORT", old->c_str(), 1);
    }
};

TEST(ConsoleTitle, NamesTheConsoleThePortAndWhatIsRecorded) {
    without_port_variable clean;
    options o;
    o.link.port = "/dev/ttyUSB0";
    EXPECT_EQ(console_title(o), "DORVAN - /dev/ttyUSB0");
    o.log_dir = "logs";
    EXPECT_EQ(console_title(o), "DORVAN - /dev/ttyUSB0 - log: logs");
    o.trace_file = "run.trace";
    EXPECT_EQ(console_title(o), "DORVAN - /dev/ttyUSB0 - log: logs - trace: run.trace");
    o.log_dir.clear();
    EXPECT_EQ(console_title(o), "DORVAN - /dev/ttyUSB0 - trace: run.trace");
}

TEST(ConsoleTitle, ThePortIsTheOneTheConsoleOpens) {
    without_port_variable clean;
    options o;
    EXPECT_EQ(console_title(o), "DORVAN - /dev/ttyS0");
    ::setenv("DORVAN_PORT", "rfc2217://bench:4000", 1);
    EXPECT_EQ(console_title(o), "DORVAN - rfc2217://bench:4000");
    // Simulation wins even though the port variable is still set.
    o.link.simulate = true;
    EXPECT_EQ(console_title(o), "DORVAN - simulated PCU");
}

}  // namespace
}  // namespace dorvan
