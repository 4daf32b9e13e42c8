#pragma once
// What the end-to-end tests of the dorvan program share: the programs' paths,
// a private working directory with the shipped screens, the simulated PCU as
// a child process, a way to run a program without a terminal (both through
// the shared child-process helper), and the layout of the shipped screens.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "display/screen_file.h"
#include "support/child_process.h"
#include "tmux_session.h"
#include "support/temp_dir.h"

namespace dorvan::e2e {

inline const std::string dorvan_binary = DORVAN_BINARY;
inline const std::string pcu_sim_binary = DORVAN_PCU_SIM;
inline const std::string screens_dir = DORVAN_SCREENS_DIR;

inline constexpr const char* command_menu = "<d=Dash> <f=Faults> <c=Custom> < =Clear> <t=Test> <x=Exit>";

// How long the slowest step may take on a loaded machine under the
// sanitizers. Waits end as soon as the screen is there, so this only bounds
// a failing test.
inline constexpr milliseconds patience = 15s;

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string sh_quote(std::string_view s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A shell command line for the dorvan program with these arguments.
inline std::string dorvan_command(std::initializer_list<std::string> args) {
    std::string cmd = sh_quote(dorvan_binary);
    for (const auto& a : args) cmd += " " + sh_quote(a);
    return cmd;
}

// The session for dorvan, in its own working directory. Under the
// sanitizers the leak check stays on: a leak report would change the exit
// status the tests check.
inline session_options in_dir(const std::string& dir) { return session_options().in(dir); }

// A private working directory, removed with everything in it at the end.
class work_dir {
public:
    explicit work_dir(bool with_screens = true) {
        std::string templ = testing::temp_root() + "/dorvan-e2e-work-XXXXXX";
        if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a working directory");
        path_ = templ;
        if (with_screens)
            for (const auto& e : std::filesystem::directory_iterator(screens_dir))
                if (e.path().extension() == ".scn") std::filesystem::copy_file(e.path(), path_ / e.path().filename());
    }
    ~work_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    work_dir(const work_dir&) = delete;
    work_dir& operator=(const work_dir&) = delete;

    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Sleeps in small steps until `done` holds or the deadline passes.
template <typename Pred>
bool wait_until(Pred done, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// pcu-sim as a child process, serving at `<dir>/pcu` (a symbolic link to
// its pseudo-terminal). The constructor returns once the link is there; the
// destructor ends the simulator and reaps it.
class pcu_sim {
public:
    pcu_sim(const work_dir& dir, std::vector<std::string> options)
        : link_(dir.file("pcu")), out_(dir.file("sim.out")), err_(dir.file("sim.err")), stats_(dir.file("sim.stats")) {
        std::vector<std::string> args = {pcu_sim_binary, "--link", link_, "--stats", stats_};
        args.insert(args.end(), options.begin(), options.end());
        std::string error;
        if (!child_.start(args, child_options().output_to(out_, err_), error)) throw std::runtime_error(error);

        bool ended = false;
        const bool up = wait_until(
            [&] {
                if (child_.wait_exit(0ms)) {
                    ended = true;
                    return true;
                }
                struct stat st{};
                return read_text(out_).find('\n') != std::string::npos && lstat(link_.c_str(), &st) == 0;
            },
            patience);
        if (ended || !up) {
            const std::string err = read_text(err_);
            child_.stop();
            throw std::runtime_error("pcu-sim did not come up: " + err);
        }
        slave_ = read_text(out_);
        slave_.resize(slave_.find('\n'));
    }
    pcu_sim(const pcu_sim&) = delete;
    pcu_sim& operator=(const pcu_sim&) = delete;

    const std::string& link() const { return link_; }
    const std::string& slave() const { return slave_; }

    // The simulator's counts (exchanges, bytes_in, bytes_out, disconnects)
    // as of now; empty when it did not write them in time.
    std::map<std::string, long> stats() const {
        std::error_code ec;
        std::filesystem::remove(stats_, ec);
        child_.signal(SIGUSR1);
        std::map<std::string, long> counts;
        if (!wait_until([&] { return std::filesystem::exists(stats_); }, patience)) return counts;
        std::istringstream in(read_text(stats_));
        std::string name;
        long value = 0;
        while (in >> name >> value) counts[name] = value;
        return counts;
    }

private:
    std::string link_, out_, err_, stats_, slave_;
    child_process child_;  // stopped and reaped first when the simulator goes
};

// A program run without a terminal: input from /dev/null, output and errors
// kept apart.
using program_result = run_result;
inline run_result run_program(const work_dir&, const std::vector<std::string>& args) {
    return run_to_end(args, child_options(), patience);
}

// A value field of a screen: where its "[" stands.
struct field_at {
    const char* name;
    int row;
    int col;
};

// Where a shipped screen puts its fields, its error-message slot and its
// diagnostic area, read from the file with the console's own parser. The
// tests name the fields themselves, in file order.
struct shipped_layout {
    std::vector<field_at> fields;
    int slot_row = 0;
    int slot_col = 0;
    int diag_row = 0;
};

inline shipped_layout layout_of(const std::string& file, const std::vector<const char*>& names) {
    const screen_definition def = parse_screen(read_text(std::filesystem::path(screens_dir) / file));
    if (def.markers.size() != names.size() || !def.err_msg_slot)
        throw std::logic_error(file + ": " + std::to_string(def.markers.size()) + " fields where the tests name " +
                               std::to_string(names.size()) + ", or no slot");
    shipped_layout l;
    for (std::size_t i = 0; i < names.size(); ++i)
        l.fields.push_back({names[i], static_cast<int>(def.markers[i].row_index) + 1,
                            static_cast<int>(def.markers[i].offset) + 1});
    l.slot_row = def.err_msg_slot->row;
    l.slot_col = def.err_msg_slot->col;
    l.diag_row = def.diag_row;
    return l;
}

// The shipped dashboard (dash_d.scn).
inline const shipped_layout dashboard_layout = layout_of(
    "dash_d.scn",
    {"battery", "controller state", "solenoid supply", "oil temperature", "throttle", "shaft acceleration",
     "line pressure", "main loop counter", "ignition run", "shift solenoid A", "brake pedal", "shift solenoid B",
     "kickdown", "converter lock-up", "park/neutral", "check lamp", "overdrive enabled", "overdrive-off lamp",
     "solenoid A current", "DSP control state", "pressure solenoid", "current error"});
inline const std::vector<field_at>& dashboard_fields = dashboard_layout.fields;
inline const int dashboard_slot_row = dashboard_layout.slot_row;  // the "####" of the file
inline const int dashboard_slot_col = dashboard_layout.slot_col;
inline const int dashboard_diag_row = dashboard_layout.diag_row;  // below its last line

// The shipped fault screen (fault_d.scn): the bits of fault words 0 to 2,
// the four words whole, and the controller state.
inline const shipped_layout fault_layout = [] {
    std::vector<const char*> names;
    for (int bit = 0; bit < 8; ++bit) names.push_back("word 0 bit");
    for (int bit = 0; bit < 8; ++bit) names.push_back("word 1 bit");
    for (int bit = 0; bit < 5; ++bit) names.push_back("word 2 bit");
    for (const char* n : {"word 0", "word 1", "word 2", "fault log entries", "controller state"}) names.push_back(n);
    return layout_of("fault_d.scn", names);
}();
inline const std::vector<field_at>& fault_fields = fault_layout.fields;
inline const int fault_slot_row = fault_layout.slot_row;
inline const int fault_diag_row = fault_layout.diag_row;

inline const field_at& dashboard_field(std::string_view name) {
    for (const auto& f : dashboard_fields)
        if (name == f.name) return f;
    throw std::invalid_argument("no dashboard field " + std::string(name));
}

// The six columns of a field blank, "[    ]", as they stand in a field.
inline bool field_blank(const screen_capture& c, const field_at& f) { return c.text_at(f.row, f.col, 6) == "[    ]"; }

// A field showing a rendering: neither the field blank nor the marker text
// of the file (which stands there for a moment while the screen is drawn).
inline bool field_fetched(const screen_capture& c, const field_at& f) {
    return !field_blank(c, f) && c.text_at(f.row, f.col, 1) == "[" && c.text_at(f.row, f.col + 2, 1) != ",";
}

// A screen loaded: its menu on row 24 and every listed field fetched once.
inline bool all_fetched(const screen_capture& c, const std::vector<field_at>& fields) {
    if (c.row(24) != command_menu) return false;
    for (const auto& f : fields)
        if (!field_fetched(c, f)) return false;
    return true;
}

// Any screen loaded and swept once, whatever its layout: the menu on row 24,
// no field blank and no marker text left.
inline bool every_field_fetched(const screen_capture& c) {
    static const std::regex marker(R"(\[[A-Z],[0-9A-Fa-f]+,)");
    if (c.row(24) != command_menu) return false;
    for (const auto& line : c.lines)
        if (line.find("[    ]") != std::string::npos || std::regex_search(line, marker)) return false;
    return true;
}

// The wait for Enter of a screen load, answered.
inline void past_enter(tmux_session& s) {
    ASSERT_TRUE(s.wait_for("Press [ENTER] to continue.", patience));
    s.send_keys("Enter");
}

// Past the first wait for Enter, until every field of `fields` has been
// fetched and shown.
inline void to_screen(tmux_session& s, const std::vector<field_at>& fields = dashboard_fields) {
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) { return all_fetched(c, fields); },
                           "the screen with every field fetched", patience));
}

// A screen key and the wait for Enter of the load it starts.
inline void load_screen(tmux_session& s, const std::string& key, const std::string& file,
                        const std::vector<field_at>& fields) {
    s.send_text(key);
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) {
        return c.row(1) == "Input file = " + file && c.row(2) == "Press [ENTER] to continue.";
    }, "the load of " + file, patience));
    ASSERT_NO_FATAL_FAILURE(to_screen(s, fields));
}

}  // namespace dorvan::e2e
