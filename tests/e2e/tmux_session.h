#pragma once
// Runs a program on a real terminal for end-to-end tests: a detached tmux
// session of a chosen size (80x25 unless told), with keys sent to it, its
// screen read back, its exit status and the terminal's mode after it ended.
//
//   tmux_session s(bin + " e", session_options().in(dir));
//   ASSERT_TRUE(s.wait_for("Press [ENTER]", 5s));
//   s.send_keys("Enter");
//   auto screen = s.capture();
//   EXPECT_EQ(screen.row(1), "...");
//   EXPECT_EQ(s.wait_exit(5s), 0);
//   EXPECT_TRUE(s.terminal_after().cooked());
//
// Waits poll the pane every 20 ms up to their deadline, so a test takes as
// long as the program needs and no longer. Each session has its own tmux
// server (socket in a private directory), killed by the destructor.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvan::e2e {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// session_options().size(60, 20).in(dir).with_env("NAME=value")
struct session_options {
    int cols = 80;
    int rows = 25;
    std::string cwd;                 // working directory; empty: the test's
    std::string locale = "C.UTF-8";  // LC_ALL for the program; empty: inherited
    std::vector<std::string> env;    // more "NAME=value" for the program

    session_options& size(int c, int r) { cols = c; rows = r; return *this; }
    session_options& in(std::string dir) { cwd = std::move(dir); return *this; }
    session_options& with_locale(std::string l) { locale = std::move(l); return *this; }
    session_options& with_env(std::string name_value) { env.push_back(std::move(name_value)); return *this; }
};

// The visible screen: one string per row (UTF-8, trailing blanks dropped).
struct screen_capture {
    std::vector<std::string> lines;
    int cursor_row = 0;  // 1-based
    int cursor_col = 0;

    // Row r (1-based); empty for a row outside the screen.
    std::string row(int r) const;
    // Cells col..col+len-1 of row r, counted in characters, blanks past the end.
    std::string text_at(int r, int col, int len) const;
    // Whether some row holds text (blanks at its end match a blank rest of row).
    bool contains(std::string_view text) const;
    std::string text() const;  // all rows, one per line, with row numbers
};

// The terminal's mode when the program had ended, as `stty` saw it in the
// same terminal before the program started and after it ended.
struct terminal_mode {
    std::string before;    // stty -g before the program
    std::string after;     // stty -g after it
    std::string settings;  // stty -a after it
    // Whether stty -a lists the setting as on ("echo", not "-echo").
    bool has(std::string_view setting) const;
    // Canonical input with echo and signals, as a shell expects.
    bool cooked() const { return has("icanon") && has("echo") && has("isig") && has("icrnl") && has("opost"); }
};

class tmux_session {
public:
    // Whether tmux can be run here.
    static bool available();

    // Starts `command` (a shell command line, run with exec) in a new
    // session. Throws std::runtime_error when tmux cannot start it.
    explicit tmux_session(const std::string& command, session_options opts = {});
    ~tmux_session();
    tmux_session(const tmux_session&) = delete;
    tmux_session& operator=(const tmux_session&) = delete;

    // Literal text, typed as it stands.
    void send_text(std::string_view text);
    // tmux key names, one or more separated by spaces: "Enter", "C-c", "F1",
    // "BSpace", "Up", "Escape".
    void send_keys(std::string_view key_names);

    screen_capture capture() const;
    // The screen's rows with the terminal's attributes as escape sequences
    // (capture-pane -e): SGR 7 reverse video, SGR 4 underline.
    std::vector<std::string> capture_with_attributes() const;

    // Until the screen contains text (or the predicate holds), at most
    // timeout. On failure the message shows the last screen.
    ::testing::AssertionResult wait_for(std::string_view text, milliseconds timeout = 15s) const;
    ::testing::AssertionResult wait_for(const std::function<bool(const screen_capture&)>& done,
                                        std::string_view what, milliseconds timeout = 15s) const;

    // Until the program has ended: its exit status as a shell gives it (128 +
    // the signal when a signal ended it), or -1 when it still runs at the
    // deadline.
    int wait_exit(milliseconds timeout = 15s);
    bool exited() const;

    // The program's process id (waits for it to start; -1 if it did not).
    int pid(milliseconds timeout = 15s) const;
    // Sends a signal to the program itself (not to its terminal's group).
    void signal(int sig);
    // Closes the terminal under the program (a hang-up), as when the
    // operator's window is closed. The session is gone afterwards.
    void close_terminal();
    // Until the program's process no longer exists (after close_terminal()).
    bool wait_process_gone(milliseconds timeout = 15s) const;

    // Valid after wait_exit() returned a status.
    terminal_mode terminal_after() const;

    // A tmux format of the pane, e.g. "#{alternate_on}" (1 while the
    // program has the alternate screen), "#{keypad_cursor_flag}".
    std::string query(const std::string& format) const;
    // Resizes the terminal under the running program.
    void resize(int cols, int rows);

private:
    struct tmux_result {
        int status;
        std::string out;
        std::string err;
    };
    tmux_result tmux(const std::vector<std::string>& args) const;

    std::string dir_;     // private directory: socket, scripts, results
    std::string socket_;
    bool server_up_ = false;
    mutable int pid_ = -1;
};

}  // namespace dorvan::e2e
