/*
 * Drives a program in a private tmux server by running the tmux client once per request and
 * reading back what it prints. The constructor writes a tmux configuration and two shell scripts
 * into a fresh directory, then starts the session on a socket there. The outer script records the
 * terminal's mode and the exit status, and the inner one records the process id and becomes the
 * program. Later calls meet through that directory: screen and pane state come from tmux, while
 * pid, status and modes come from the scripts' files. The waits poll these sources, and
 * terminal_after() needs wait_exit() to have succeeded first.
 */
#include "tmux_session.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace dorvan::e2e {

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;
// Added to the run time of whatever is polled; a look at the screen starts a tmux process each
// time.
constexpr auto poll_interval = 20ms;
constexpr const char* target = "e2e";  // the one session of each server

// A missing file reads as empty, which the polling callers take as "not written yet".
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Single-quoted for sh.
std::string sh_quoted(std::string_view s) {
    std::string q = "'";
    for (char c : s) {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// The environment for tmux itself, without the variables that would tie
// it to a tmux the tests may be running in.
std::vector<std::string> client_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The '=' belongs to the comparison, so other names that begin with TMUX are kept.
        if (std::strncmp(*e, "TMUX=", 5) == 0 || std::strncmp(*e, "TMUX_PANE=", 10) == 0) continue;
        env.emplace_back(*e);
    }
    return env;
}

// Runs tmux (from PATH) with its output and errors collected.
run_result run(const std::vector<std::string>& args) {
    return run_to_end(args, child_options().with_env(client_environment()).from_path(), 60s);
}

std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> words;
    std::string w;
    for (char c : s) {
        // The semicolon is a separator because stty -a puts it after settings such as "rows 25;".
        // send_keys() splits here too, so a semicolon cannot be part of a key name.
        if (c == ' ' || c == '\t' || c == '\n' || c == ';') {
            if (!w.empty()) words.push_back(std::move(w));
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) words.push_back(std::move(w));
    return words;
}

// Splits UTF-8 text into characters (one screen cell each here).
std::vector<std::string> utf8_chars(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 0xE, so
        // three. A stray continuation byte counts as one, which keeps the loop advancing.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// A zombie counts as gone: it has ended and only waits for its parent to collect it.
bool process_gone(int pid) {
    const char state = process_state(pid);
    return state == 0 || state == 'Z';
}

}  // namespace

// ---- screen_capture

std::string screen_capture::row(int r) const {
    if (r < 1 || r > static_cast<int>(lines.size())) return {};
    return lines[r - 1];
}

std::string screen_capture::text_at(int r, int col, int len) const {
    auto chars = utf8_chars(row(r));
    std::string out;
    // Gives len cells whatever the row holds: with "ab" in the row, col 2 and len 3 give "b" and
    // two blanks.
    for (int c = col; c < col + len; ++c) out += (c >= 1 && c <= static_cast<int>(chars.size())) ? chars[c - 1] : " ";
    return out;
}

bool screen_capture::contains(std::string_view text) const {
    // Rows come without their trailing blanks; text ending in blanks (a
    // prompt) still matches where the rest of the row is blank.
    const std::string blanks(text.size(), ' ');
    // Each row is searched alone, so text that wraps onto the next row is not found.
    for (const auto& l : lines)
        if ((l + blanks).find(text) != std::string::npos) return true;
    return false;
}

std::string screen_capture::text() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string num = std::to_string(i + 1);
        out += std::string(num.size() < 2 ? 1 : 0, ' ') + num + "|" + lines[i] + "\n";
    }
    out += "cursor at row " + std::to_string(cursor_row) + ", column " + std::to_string(cursor_col) + "\n";
    return out;
}

// ---- terminal_mode

bool terminal_mode::has(std::string_view setting) const {
    // Whole words are compared, so "echo" is matched neither by "-echo" nor by "echoe".
    for (const auto& w : split_words(settings))
        if (w == setting) return true;
    return false;
}

// ---- tmux_session

bool tmux_session::available() {
    return run({"tmux", "-V"}).status == 0;
}

tmux_session::tmux_session(const std::string& command, session_options opts) {
    // mkdtemp() replaces the X's in this string itself, so it holds the real path afterwards.
    std::string templ = dorvan::testing::temp_root() + "/dorvan-e2e-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a directory for the tmux session");
    dir_ = templ;
    socket_ = dir_ + "/tmux.sock";
    const std::string d = sh_quoted(dir_);

    // With the status line off the pane gets all the rows asked for. remain-on-exit keeps the pane
    // after its process ends, so the last screen and the pane_dead formats can still be read.
    write_file(dir_ + "/tmux.conf",
               "set -g status off\n"
               "set -g remain-on-exit on\n"
               "set -g remain-on-exit-format ''\n"  // no dead-pane notice over the last screen
               "set -g default-shell /bin/sh\n"
               "set -g default-terminal screen\n"
               "set -g history-limit 0\n");

    // The program: its environment, its pid for signals, then exec.
    std::string program = "";
    if (!opts.locale.empty()) program += "export LC_ALL=" + sh_quoted(opts.locale) + "\n";
    // Exported after the locale, so an LC_ALL entry here wins over opts.locale.
    for (const auto& e : opts.env) {
        // Only the first '=' divides: A=b=c exports A with the value b=c. The name goes into the
        // script unquoted and must be a valid shell name.
        auto eq = e.find('=');
        if (eq == std::string::npos) throw std::invalid_argument("env entry without '=': " + e);
        program += "export " + e.substr(0, eq) + "=" + sh_quoted(e.substr(eq + 1)) + "\n";
    }
    // exec keeps the process id, so the shell's own $$ written here is the program's pid.
    program += "echo $$ > " + d + "/pid\n";
    program += "exec " + command + "\n";
    write_file(dir_ + "/program.sh", program);

    // Around it: the terminal's mode before and after, and the exit status.
    // The wrapper survives Ctrl-C (the trap is reset for the program).
    write_file(dir_ + "/run.sh",
               "trap : INT QUIT\n"
               "stty -g > " + d + "/stty_before 2>/dev/null\n"
               "sh " + d + "/program.sh\n"
               "status=$?\n"
               "stty -g > " + d + "/stty_after 2>/dev/null\n"
               "stty -a > " + d + "/stty_all 2>/dev/null\n"
               "echo $status > " + d + "/status.tmp && mv " + d + "/status.tmp " + d + "/status\n"
               "exit $status\n");

    std::vector<std::string> args = {"new-session", "-d", "-s", target,
                                     "-x", std::to_string(opts.cols), "-y", std::to_string(opts.rows)};
    if (!opts.cwd.empty()) {
        args.push_back("-c");
        args.push_back(opts.cwd);
    }
    // exec: the wrapper is the pane's own process, with no shell around it
    // that a key of the terminal (Ctrl-\) could end.
    args.push_back("exec sh " + d + "/run.sh");
    // This first command also starts the server, which reads the configuration file as it starts.
    auto r = tmux(args);
    if (r.status != 0) {
        std::error_code ec;
        // The destructor does not run when a constructor throws, so the directory is removed here.
        fs::remove_all(dir_, ec);
        throw std::runtime_error("tmux new-session failed: " + r.err);
    }
    server_up_ = true;
}

tmux_session::~tmux_session() {
    // The server goes first, since its socket and the scripts' files are in the directory removed
    // next.
    if (server_up_) tmux({"kill-server"});
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

tmux_session::tmux_result tmux_session::tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"tmux", "-u", "-S", socket_, "-f", dir_ + "/tmux.conf"};
    all.insert(all.end(), args.begin(), args.end());
    auto r = run(all);
    return {r.status, std::move(r.out), std::move(r.err)};
}

std::string tmux_session::query(const std::string& fmt) const {
    return trim(tmux({"display-message", "-p", "-t", target, fmt}).out);
}

void tmux_session::resize(int cols, int rows) {
    tmux({"resize-window", "-t", target, "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

void tmux_session::send_text(std::string_view text) {
    // With -l the word Enter is typed as five letters, not pressed as a key; -- lets the text
    // begin with a dash.
    tmux({"send-keys", "-t", target, "-l", "--", std::string(text)});
}

void tmux_session::send_keys(std::string_view key_names) {
    std::vector<std::string> args = {"send-keys", "-t", target};
    for (auto& k : split_words(key_names)) args.push_back(k);
    tmux(args);
}

std::vector<std::string> tmux_session::capture_with_attributes() const {
    auto r = tmux({"capture-pane", "-p", "-e", "-t", target});
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

screen_capture tmux_session::capture() const {
    // The lone ";" joins two tmux commands in one client run, so the cursor position arrives as
    // the last line after the screen's rows.
    auto r = tmux({"capture-pane", "-p", "-t", target, ";", "display-message", "-p", "-t", target,
                   "#{cursor_x} #{cursor_y}"});
    screen_capture c;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) c.lines.push_back(line);
    if (!c.lines.empty()) {
        // tmux counts from 0: "0 24" becomes column 1, row 25. The line is removed below even if
        // it does not parse, and the cursor then stays at 0, 0.
        std::istringstream pos(c.lines.back());
        int x = -1, y = -1;
        if (pos >> x >> y) {
            c.cursor_col = x + 1;
            c.cursor_row = y + 1;
        }
        c.lines.pop_back();
    }
    for (auto& l : c.lines) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
    }
    return c;
}

::testing::AssertionResult tmux_session::wait_for(std::string_view text, milliseconds timeout) const {
    std::string t(text);
    return wait_for([t](const screen_capture& c) { return c.contains(t); }, "\"" + t + "\" on the screen",
                    timeout);
}

::testing::AssertionResult tmux_session::wait_for(const std::function<bool(const screen_capture&)>& done,
                                                  std::string_view what, milliseconds timeout) const {
    const auto deadline = clock::now() + timeout;
    for (;;) {
        auto c = capture();
        if (done(c)) return ::testing::AssertionSuccess();
        // Checked after the capture, so the condition is tried at least once, even with a timeout
        // of 0.
        if (clock::now() >= deadline)
            return ::testing::AssertionFailure() << "waited " << timeout.count() << " ms for " << what
                                                 << "; the screen:\n" << c.text();
        std::this_thread::sleep_for(poll_interval);
    }
}

// Once the server is killed the query yields no "1", so this stays false and wait_exit() runs to
// its deadline.
bool tmux_session::exited() const {
    return query("#{pane_dead}") == "1";
}

int tmux_session::wait_exit(milliseconds timeout) {
    const auto deadline = clock::now() + timeout;
    while (!exited()) {
        if (clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(poll_interval);
    }
    // The wrapper moves this file into place complete before it exits, so it can be read as soon
    // as the pane is dead.
    std::string status = trim(read_file(dir_ + "/status"));
    if (!status.empty()) return std::atoi(status.c_str());
    // The wrapper itself was ended: take what tmux saw.
    std::string sig = query("#{pane_dead_signal}");
    // The same form the shell uses for $?: signal 15 gives 143.
    if (!sig.empty() && sig != "0") return 128 + std::atoi(sig.c_str());
    return std::atoi(query("#{pane_dead_status}").c_str());
}

int tmux_session::pid(milliseconds timeout) const {
    if (pid_ > 0) return pid_;
    const auto deadline = clock::now() + timeout;
    for (;;) {
        std::string p = trim(read_file(dir_ + "/pid"));
        // Remembered in pid_, so later calls need neither the file nor a wait.
        if (!p.empty()) return pid_ = std::atoi(p.c_str());
        if (clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(poll_interval);
    }
}

void tmux_session::signal(int sig) {
    int p = pid();
    // kill() takes 0 as the caller's process group and -1 as every process it may signal, so
    // neither may reach it.
    if (p <= 0) throw std::runtime_error("the program has not started");
    ::kill(p, sig);
}

void tmux_session::close_terminal() {
    pid();  // known before the session goes
    tmux({"kill-server"});
    // Keeps the destructor from sending kill-server again.
    server_up_ = false;
}

bool tmux_session::wait_process_gone(milliseconds timeout) const {
    // A single look without waiting; a program that never recorded a pid counts as gone.
    int p = pid(0ms);
    if (p <= 0) return true;
    const auto deadline = clock::now() + timeout;
    while (!process_gone(p)) {
        if (clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

terminal_mode tmux_session::terminal_after() const {
    // The two stty -g strings are trimmed so that they can be compared directly. The wrapper
    // writes all three files before the status, so they are complete once wait_exit() has read it.
    return {trim(read_file(dir_ + "/stty_before")), trim(read_file(dir_ + "/stty_after")),
            read_file(dir_ + "/stty_all")};
}

}  // namespace dorvan::e2e
