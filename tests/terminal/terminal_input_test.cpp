// The terminal's real input on a pseudo-terminal: keys whose bytes come
// apart in time, and the end of a terminal.
#include "terminal/terminal_input.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal.h"

namespace dorvan {
namespace {

using namespace std::chrono_literals;

// The tests type into the master while the reader under test reads the slave. When openpty fails
// the constructor returns early, so each test checks master before going on.
struct pty_pair {
    int master = -1, slave = -1;
    pty_pair() {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        termios t{};
        tcgetattr(slave, &t);
        // Without raw mode the line discipline would hold typed bytes back until a line end.
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~pty_pair() {
        close_master();
        if (slave >= 0) ::close(slave);
    }
    void close_master() {
        if (master >= 0) ::close(master);
        // Keeps the destructor from closing the same descriptor number twice.
        master = -1;
    }
    void type(const std::string& bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

// Returns only once the terminal is lost, so the caller must arrange a hang-up or end of input.
std::vector<int> keys_until_lost(key_reader& keys) {
    std::vector<int> out;
    for (int k; (k = keys.next(-1)) != terminal_lost;) out.push_back(k);
    return out;
}

TEST(TerminalInput, KeysWhoseBytesComeApartAreOneKeyEach) {
    pty_pair pty;
    ASSERT_GE(pty.master, 0);
    terminal_input in(pty.slave);
    key_reader keys(in, true);
    std::thread typist([&] {
        // As over a slow remote login: ESC, and the rest 60 ms later.
        pty.type("\x1b");
        // The gap must stay below escape_wait_ms, or ESC would come out alone as key_esc.
        std::this_thread::sleep_for(60ms);
        pty.type("[1;8D");
        pty.type("\x1b");
        std::this_thread::sleep_for(60ms);
        pty.type("x");
        pty.type("\xc3");
        std::this_thread::sleep_for(60ms);
        pty.type("\xa9" "d");
        std::this_thread::sleep_for(60ms);
        pty.close_master();
    });
    const std::vector<int> got = keys_until_lost(keys);
    typist.join();
    // ESC [1;8D gives the first pair, ESC x the second, C3 A9 is é and so 0x82, and d stands for
    // itself.
    EXPECT_EQ(got, (std::vector<int>{key_extended, key_left, key_extended, key_alt, 0x82, 'd'}));
}

TEST(TerminalInput, AHangUpEndsAWaitWithoutLimit) {
    pty_pair pty;
    ASSERT_GE(pty.master, 0);
    terminal_input in(pty.slave);
    key_reader keys(in, true);
    std::thread closer([&] {
        // Gives the main thread time to be waiting in next before the hang-up.
        std::this_thread::sleep_for(50ms);
        pty.close_master();
    });
    EXPECT_EQ(keys.next(-1), terminal_lost);
    closer.join();
    EXPECT_EQ(keys.next(0), terminal_lost) << "a lost terminal stays lost";
}

TEST(TerminalInput, KeysTypedBeforeTheHangUpStillCome) {
    pty_pair pty;
    ASSERT_GE(pty.master, 0);
    terminal_input in(pty.slave);
    key_reader keys(in, true);
    pty.type("ab");
    EXPECT_EQ(keys.next(-1), 'a');
    pty.close_master();
    // The b may already be in the reader or still in the terminal; either way it must precede
    // terminal_lost.
    const std::vector<int> rest = keys_until_lost(keys);
    EXPECT_EQ(rest, std::vector<int>{'b'});
}

TEST(TerminalInput, TheEndOfInputIsALostTerminal) {
    // A pipe whose writer closes gives a plain end of file instead of a hang-up.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    terminal_input in(p[0]);
    key_reader keys(in, true);
    ASSERT_EQ(::write(p[1], "q\x1b[", 3), 3);
    ::close(p[1]);
    EXPECT_EQ(keys_until_lost(keys), std::vector<int>{'q'}) << "a sequence cut off by the end is no key";
    ::close(p[0]);
}

}  // namespace
}  // namespace dorvan
