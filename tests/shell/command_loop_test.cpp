#include "shell/command_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "console/pacer.h"
#include "records/csv.h"
#include "records/log_file.h"
#include "support/temp_dir.h"
#include "support/test_session.h"

namespace dorvan {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh directory of screen files.
class CommandLoop : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        // A small PCU: HC11 words, a TMS320 reached through the hand-over,
        // four fault words.
        r.port.echo_and_answer([this](const std::string& cmd) -> std::string {
            ++commands[cmd.substr(0, 1)];
            char out[32];
            if (cmd[0] == 'a') {
                unsigned a = std::stoul(cmd.substr(1), nullptr, 16);
                if (a == 0x2010 ? tms_unreadable.count(tms_address) : hc11_unreadable.count(a)) return "zz?";
                unsigned v = a == 0x2010 ? tms[tms_address] : hc11[a];
                std::snprintf(out, sizeof out, "%04x?", v);
                return out;
            }
            if (cmd[0] == 'b') {
                tms_address = std::stoul(cmd.substr(5), nullptr, 16);
                return handover_reply;
            }
            if (cmd[0] == 'c') {
                std::snprintf(out, sizeof out, "%04x\r\n%04x\r\n%04x\r\n%04x\r\n?", fwords[0], fwords[1], fwords[2],
                              fwords[3]);
                return out;
            }
            return "?";
        });
    }
    void TearDown() override {
        fs::current_path(old_);
    }
    void file(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
    std::string row(int n) const { return r.screen().row_text(n); }
    int pauses(int32_t count) const {
        int n = 0;
        for (int32_t c : r.pace.counts) n += c == count;
        return n;
    }
    // Runs passes until the keys run out, then presses x.
    run_end run(char revision = 'd') {
        r.term.on_idle = [this] { r.term.type("x"); r.term.on_idle = nullptr; };
        return run_console(r.s, revision);
    }

    testing::test_rig r;
    std::map<unsigned, unsigned> hc11, tms;
    // Addresses whose replies hold no hex word.
    std::set<unsigned> hc11_unreadable, tms_unreadable;
    unsigned tms_address = 0;
    std::string handover_reply = "OK?";
    unsigned fwords[4] = {0x0001, 0x0020, 0x0300, 0x4000};
    std::map<std::string, int> commands;

private:
    testing::temp_dir dir_{"dorvan-loop"};  // removed with the fixture
    fs::path old_;
};

const char dash[] =
    "Speed  [H,0100,A,0]   Switch [H,0104,B,3]\n"
    "Sensor [T,0012,K,0]\n"
    "Status: ####\n";

TEST_F(CommandLoop, ExitClearsTheScreenAndShowsTheMessageOnRow3) {
    file("dash_d.scn", dash);
    r.term.type("\r");
    const run_end end = run();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.text, "Exiting DORVAN diagnostic program...\n");
    EXPECT_EQ(r.port.programmed, 1);
    EXPECT_EQ(r.port.discarded, 0);
    EXPECT_EQ(row(1), std::string(80, ' '));
    EXPECT_EQ(row(2), std::string(80, ' '));
    EXPECT_EQ(row(3), "Exiting DORVAN diagnostic program..." + std::string(44, ' '));
    EXPECT_EQ(r.screen().cursor_row(), 4);
}

TEST_F(CommandLoop, ShowsTheStartUpLinesAndWaitsForEnter) {
    file("dash_e.scn", dash);
    // Look at the screen at the Enter wait, then go on.
    std::string version, name, prompt;
    r.term.on_idle = [&] {
        version = row(1);
        name = row(2);
        prompt = row(3);
        r.term.type("\r");
        r.term.on_idle = [this] {
            // The first sweep is done when keys are looked for again.
            r.term.type("x");
            r.term.on_idle = nullptr;
        };
    };
    const run_end end = run_console(r.s, 'e');
    EXPECT_EQ(end.status, 0);
    EXPECT_THAT(version, ::testing::StartsWith("PCU software version: Rev. "));
    EXPECT_EQ(version[27], 'e');
    EXPECT_THAT(name, ::testing::StartsWith("Input file = dash_e.scn "));
    EXPECT_THAT(prompt, ::testing::StartsWith("Press [ENTER] to continue. "));
}

TEST_F(CommandLoop, DrawsTheScreenFileTheMenuAndTheValues) {
    file("dash_d.scn", dash);
    hc11[0x0100] = 255;
    hc11[0x0104] = 0x0008;
    tms[0x0012] = 512;
    std::string rows[4];
    r.term.type("\r");
    int passes = 0;
    // Every pass tests the keyboard once: after three passes all three
    // fields have been fetched.
    r.term.on_idle = [&] {
        if (++passes == 4) {
            for (int i = 0; i < 3; ++i) rows[i] = row(i + 1);
            rows[3] = row(24);
            r.term.type("x");
        }
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_THAT(rows[0], ::testing::StartsWith("Speed  [ 15.25]       Switch [ON  ]      "));
    EXPECT_THAT(rows[1], ::testing::StartsWith("Sensor [ 2.50]       "));
    EXPECT_THAT(rows[2], ::testing::StartsWith("Status:     "));
    EXPECT_EQ(rows[3], std::string("<d=Dash> <f=Faults> <c=Custom> < =Clear> <t=Test> <x=Exit>") + std::string(22, ' '));
}

// A hand-over answered without "OK?" may have left the address of the field
// before in the TMS320: the screen shows what was read after the message,
// the value log leaves the cell empty.
TEST_F(CommandLoop, AValueWhoseHandOverWasNotAnsweredIsShownButNotLogged) {
    file("dash_d.scn", dash);
    hc11[0x0100] = 255;
    hc11[0x0104] = 0x0008;
    tms[0x0012] = 512;
    handover_reply = "?";
    std::string error;
    std::optional<log_directory> logs = log_directory::open(".", error);
    ASSERT_TRUE(logs) << error;
    r.s.records.log_dir = &*logs;
    r.term.type("\r");
    int passes = 0;
    std::string sensor;
    r.term.on_idle = [&] {
        if (++passes == 4) {
            sensor = row(2);
            r.term.type("x");
        }
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_THAT(sensor, ::testing::StartsWith("Sensor [ 2.50]       "));
    r.s.records.log.reset();

    std::vector<fs::path> csvs;
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().extension() == ".csv") csvs.push_back(e.path());
    ASSERT_EQ(csvs.size(), 1u);
    std::ifstream in(csvs[0], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> table;
    ASSERT_TRUE(parse_csv(text, table, error)) << error;
    ASSERT_GE(table.size(), 2u) << text;
    ASSERT_EQ(table[1].size(), 4u) << text;
    EXPECT_EQ(table[1][1], "15.25");
    EXPECT_EQ(table[1][2], "1");
    EXPECT_EQ(table[1][3], "") << "a value that may be another field's is logged";
}

TEST_F(CommandLoop, ExitKeyStillFetchesTheCurrentItem) {
    file("dash_d.scn", dash);
    r.term.type("\rx");  // x is read in the first pass
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_EQ(commands["a"], 1);  // item 0 was fetched in that pass
    EXPECT_EQ(commands["b"], 0);
}

// A paste of ignored keys is taken in one pass, not one key per pass with an
// item read each (16 KB took 80 s that way); a key that acts stops the
// taking, and the keys after it wait for the next pass.
struct key_burst {
    const char* name;
    std::string keys;    // after the Enter of the screen load
    int fetches;         // items read before the exit
    bool all_taken;      // no key of the paste is left unread
};

void PrintTo(const key_burst& b, std::ostream* os) { *os << b.name; }

class KeyBursts : public CommandLoop, public ::testing::WithParamInterface<key_burst> {};

TEST_P(KeyBursts, IgnoredKeysCostOnePassAndTheExitActsAtItsEnd) {
    file("dash_d.scn", dash);
    r.term.type("\r" + GetParam().keys);
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_EQ(commands["a"], GetParam().fetches) << "items read before the exit";
    EXPECT_EQ(!r.term.keys_left(), GetParam().all_taken);
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, KeyBursts,
    ::testing::Values(key_burst{"exit_after_16k_ignored_keys", std::string(16384, 'q') + "x", 1, true},
                      key_burst{"exit_first_in_the_paste", "x" + std::string(3, 'q'), 1, false},
                      key_burst{"function_keys_then_exit", std::string("\0\x82\0\x91", 4) + "zx", 1, true},
                      key_burst{"blank_then_exit_in_the_next_pass", std::string(100, 'q') + " " + std::string(100, 'q') + "x", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// With --coalesce a sweep reads each word once (bit fields of one word, a
// word in two formats) and the screen shows what it shows without it.
class CoalescedSweep : public CommandLoop, public ::testing::WithParamInterface<bool> {};

TEST_P(CoalescedSweep, ReadsEachWordOnceAndShowsTheSameScreen) {
    file("dash_d.scn",
         "A [H,0104,B,3] B [H,0104,B,4] C [H,0104,R,0]\n"
         "D [H,0100,A,0] E [T,0012,K,0] F [T,0012,R,0]\n"
         "####\n");
    hc11[0x0104] = 0x0008;
    hc11[0x0100] = 255;
    tms[0x0012] = 512;
    r.s.coalesce = GetParam();
    std::string rows[2];
    int idle = 0;
    r.term.type("\r");
    r.term.on_idle = [&] {
        if (++idle < 7) return;  // one sweep of six passes done
        rows[0] = row(1);
        rows[1] = row(2);
        r.term.type("x");
        r.term.on_idle = nullptr;
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_EQ(rows[0], "A [ON  ]       B [OFF ]       C [000008]" + std::string(40, ' '));
    EXPECT_EQ(rows[1], "D [ 15.25]     E [ 2.50]      F [000512]" + std::string(40, ' '));
    // The sweep, then item 0 of the next in the pass that reads x.
    EXPECT_EQ(commands["b"], GetParam() ? 1 : 2) << "TMS320 hand-overs";
    EXPECT_EQ(commands["a"], GetParam() ? 3 + 1 : 6 + 1) << "reads";
}

INSTANTIATE_TEST_SUITE_P(Coalesce, CoalescedSweep, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "coalesced" : "every_item_read"); });

TEST_F(CommandLoop, SpaceBlanksTheFieldsUntilTheyAreFetchedAgain) {
    file("dash_d.scn", dash);
    hc11[0x0100] = 255;
    std::string after_space;
    int passes = 0;
    r.term.type("\r");
    r.term.on_idle = [&] {
        ++passes;
        if (passes == 4) r.term.type(" ");  // pass 4 blanks, then fetches item 0 again
        if (passes == 5) {
            after_space = row(1);
            r.term.type("x");
        }
    };
    run_console(r.s, 'd');
    EXPECT_THAT(after_space, ::testing::StartsWith("Speed  [ 15.25]       Switch [    ]      "));
}

TEST_F(CommandLoop, FaultScreenReadsFaultWordsAtLoadAndAfterEachSweep) {
    file("dash_d.scn", dash);
    file("fault_d.scn", "F0 [X,0,R,0]    F3 [X,3,C,0]\n####\n");
    r.term.type("\rf\r");
    int passes = 0;
    std::string fault_row;
    r.term.on_idle = [&] {
        if (++passes == 4) {  // the fault screen's two items, twice
            fault_row = row(1);
            r.term.type("x");
        }
    };
    run_console(r.s, 'd');
    EXPECT_THAT(fault_row, ::testing::StartsWith("F0 [000001]     F3 [ 064]"));
    // Read once at load without a pause, then after each full sweep; the
    // sweep ended by the pass that read the exit key waits on nothing more.
    EXPECT_EQ(commands["c"], 2);
    EXPECT_EQ(pauses(fword_refresh_count), 1);
    EXPECT_EQ(r.port.programmed, 2);
}

TEST_F(CommandLoop, RevisionLetterGoesIntoBothScreenNames) {
    file("dash_g.scn", dash);
    file("fault_g.scn", "F [X,1,R,0]\n");
    r.term.type("\rf\r");
    int passes = 0;
    r.term.on_idle = [&] {
        if (++passes == 2) r.term.type("x");
    };
    EXPECT_EQ(run_console(r.s, 'g').status, 0);
    EXPECT_STREQ(r.s.shell.input_file, "fault_g.scn");
}

TEST_F(CommandLoop, CustomScreenIsOpenedByTheNameAsTyped) {
    file("dash_d.scn", dash);
    file("my.d.scn", "Mine [H,0200,R,0]\n");
    hc11[0x0200] = 100;
    r.term.type("\rcmy.d.scn\r\r");
    int passes = 0;
    std::string shown;
    r.term.on_idle = [&] {
        if (++passes == 2) {
            shown = row(1);
            r.term.type("x");
        }
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_STREQ(r.s.shell.input_file, "my.d.scn");
    EXPECT_THAT(shown, ::testing::StartsWith("Mine [000100]"));
    EXPECT_EQ(r.s.flags.custom_flag, 1);
}

TEST_F(CommandLoop, CustomPromptStandsInTheDiagnosticArea) {
    file("dash_d.scn", dash);  // three rows: diag_row 4, prompt on row 6
    r.term.type("\rc");
    std::string prompt;
    r.term.on_idle = [&] {
        prompt = row(6);
        r.term.on_idle = nullptr;
        r.term.type("\r\r");  // an empty name, then Enter at the load
    };
    const run_end end = run_console(r.s, 'd');
    EXPECT_THAT(prompt, ::testing::StartsWith("Custom display input file name (32 chars max)? "));
    EXPECT_EQ(end.status, status_cannot_open_screen);
    EXPECT_EQ(end.text, "Can't open file .\n");
}

TEST_F(CommandLoop, TooLongCustomNameIsAskedAgainNotCut) {
    file("dash_d.scn", dash);
    const std::string long_name(33, 'n');
    file(long_name.substr(0, 32), "Cut [H,0200,R,0]\n");  // must never be opened
    file("ok.scn", "Ok [H,0200,R,0]\n");
    r.term.type("\rc" + long_name + "\rok.scn\r\r");
    int passes = 0;
    r.term.on_idle = [&] {
        if (++passes == 1) r.term.type("x");
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_STREQ(r.s.shell.input_file, "ok.scn");
    EXPECT_EQ(pauses(message_pause_count), 1);
}

// A screen file of n lines "line k", the first with a field, "####" on
// line slot_line; the last line without its newline when `ends_open`.
std::string numbered_screen(int n, int slot_line, bool ends_open = false) {
    std::string text;
    for (int k = 1; k <= n; ++k) {
        text += "line " + std::to_string(k);
        if (k == 1) text += " [H,0100,R,0]";
        if (k == slot_line) text += " ####";
        if (k < n || !ends_open) text += "\n";
    }
    return text;
}

// Once a screen is drawn nothing printed on it scrolls it: the slot blank on
// row 25, the self-test in a diagnostic area that reaches row 25, and a long
// name pasted at the custom prompt.
struct no_scroll_case {
    const char* name;
    int lines;
    int slot_line;
    bool ends_open;
    std::string keys;  // after the Enter of the first load
    bool ends_at_prompt = false;  // the keys leave the custom prompt waiting
};

void PrintTo(const no_scroll_case& c, std::ostream* os) { *os << c.name; }

class NoScroll : public CommandLoop, public ::testing::WithParamInterface<no_scroll_case> {};

TEST_P(NoScroll, LabelsStayOnTheirRows) {
    const no_scroll_case& p = GetParam();
    file("dash_d.scn", numbered_screen(p.lines, p.slot_line, p.ends_open));
    r.term.type("\r" + p.keys);
    int idle = 0;
    std::vector<std::string> rows;
    r.term.on_idle = [&] {
        if (++idle < 4 && !p.ends_at_prompt) return;  // a few more passes
        for (int k = 1; k <= 25; ++k) rows.push_back(row(k));
        r.term.type(p.ends_at_prompt ? "dash_d.scn\r\rx" : "x");
        r.term.on_idle = nullptr;
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_THAT(rows[0], ::testing::StartsWith("line 1 [")) << "row 1";
    for (int k = 2; k <= std::min(p.lines, 23); ++k)
        EXPECT_THAT(rows[k - 1], ::testing::StartsWith("line " + std::to_string(k) + (k == p.slot_line ? " " : "")))
            << "row " << k;
    // The dialogs blank rows 24 and 25 with the diagnostic area (it is
    // clamped to the screen); without them the menu and line 25 stand there.
    if (p.keys.empty()) {
        EXPECT_THAT(rows[23], ::testing::StartsWith("<d=Dash> <f=Faults>"));
        EXPECT_THAT(rows[24], ::testing::StartsWith("line 25 ")) << "row 25";
    }
    // Asked again, the prompt stands alone on its row: the long echo is gone.
    const int prompt_row = p.ends_at_prompt ? std::min(p.lines + 3, 25) : 0;
    for (int k = p.lines + 1; k <= 25; ++k) {
        if (k == prompt_row) {
            EXPECT_EQ(rows[k - 1], "Custom display input file name (32 chars max)?" + std::string(34, ' '));
        } else if (k != 24) {
            EXPECT_EQ(rows[k - 1], std::string(80, ' ')) << "row " << k << ": nothing left behind";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, NoScroll,
    ::testing::Values(
        no_scroll_case{"slot_on_row_25", 25, 25, true, ""},
        no_scroll_case{"self_test_in_rows_23_to_25", 22, 10, false, "t\r\r"},
        no_scroll_case{"self_test_on_a_full_screen", 25, 10, true, "t\r\r"},
        no_scroll_case{"long_name_pasted_at_the_prompt", 22, 10, false, "c" + std::string(10240, 'n') + "\r", true},
        no_scroll_case{"long_name_on_a_short_screen", 3, 2, false, "c" + std::string(10240, 'n') + "\r", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLoop, AFileOf25LinesOrMoreStillScrollsWhileItIsPrinted) {
    file("dash_d.scn", numbered_screen(26, 20));
    r.term.type("\r");
    std::string first, last;
    r.term.on_idle = [&] {
        first = row(1);
        last = row(23);
        r.term.type("x");
        r.term.on_idle = nullptr;
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    // Two newlines below row 25 moved the file up by two rows.
    EXPECT_THAT(first, ::testing::StartsWith("line 3 "));
    EXPECT_THAT(last, ::testing::StartsWith("line 25 "));
}

TEST_F(CommandLoop, LongNameIsBlankedWhereItWasEchoed) {
    // The prompt on row 25: the echo is cut at the end of that row and
    // blanked there; nothing above it moves.
    file("dash_d.scn", numbered_screen(22, 10));
    file("ok.scn", "Ok [H,0200,R,0]\n");
    r.term.type("\rc" + std::string(200, 'q') + "\r");
    std::string prompt_row;
    std::string row_22;
    r.term.on_idle = [&] {  // at the prompt asked again
        prompt_row = row(25);
        row_22 = row(22);
        r.term.type("ok.scn\r\r");
        r.term.on_idle = [this] {
            r.term.type("x");
            r.term.on_idle = nullptr;
        };
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_EQ(prompt_row, "Custom display input file name (32 chars max)?" + std::string(34, ' '));
    EXPECT_THAT(row_22, ::testing::StartsWith("line 22"));
    EXPECT_STREQ(r.s.shell.input_file, "ok.scn");
}

// An H or T field whose read has not succeeded on this screen keeps its
// field blank; X fields show the fault words as always.
struct never_read_case {
    const char* name;
    std::set<unsigned> hc11_unreadable, tms_unreadable;
    const char* a;  // the 8 columns of each field after two sweeps
    const char* b;
    const char* c;
};

void PrintTo(const never_read_case& c, std::ostream* os) { *os << c.name; }

class NeverRead : public CommandLoop, public ::testing::WithParamInterface<never_read_case> {};

TEST_P(NeverRead, FieldKeepsItsBlankUntilItsFirstGoodRead) {
    const never_read_case& c = GetParam();
    file("dash_d.scn", "A [H,0100,R,0]   B [T,0012,R,0]   C [X,1,R,0]\n####\n");
    hc11[0x0100] = 5;
    tms[0x0012] = 7;
    hc11_unreadable = c.hc11_unreadable;
    tms_unreadable = c.tms_unreadable;
    r.term.type("\r");
    int passes = 0;
    std::string a, b, x;
    r.term.on_idle = [&] {
        if (++passes < 7) return;  // two sweeps of the three items
        a = r.screen().text_at(1, 3, 8);
        b = r.screen().text_at(1, 20, 8);
        x = r.screen().text_at(1, 37, 8);
        r.term.type("x");
        r.term.on_idle = nullptr;
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(x, c.c);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, NeverRead,
    ::testing::Values(never_read_case{"all_read", {}, {}, "[000005]", "[000007]", "[000000]"},
                      never_read_case{"hc11_unreadable", {0x0100}, {}, "[    ]  ", "[000007]", "[000000]"},
                      never_read_case{"tms_unreadable", {}, {0x0012}, "[000005]", "[    ]  ", "[000000]"},
                      never_read_case{"both_unreadable", {0x0100}, {0x0012}, "[    ]  ", "[    ]  ", "[000000]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLoop, FieldReadOnceKeepsItsValueUntilTheNextScreenLoad) {
    file("dash_d.scn", "A [H,0100,R,0]\n####\n");
    hc11[0x0100] = 42;
    r.term.type("\r");
    int passes = 0;
    std::string kept, after_reload;
    r.term.on_idle = [&] {
        ++passes;
        if (passes == 2) hc11_unreadable = {0x0100};  // read once, then no more
        if (passes == 4) {
            kept = r.screen().text_at(1, 3, 8);
            r.term.type("d\r");
        }
        if (passes == 7) {
            after_reload = r.screen().text_at(1, 3, 8);
            r.term.type("x");
        }
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_EQ(kept, "[000042]");
    EXPECT_EQ(r.s.items.di[0].data, 0) << "the reload starts the table afresh";
    EXPECT_EQ(after_reload, "[    ]  ") << "not read on the new screen";
}

// In a UTF-8 locale the terminal gives typed non-ASCII characters as their
// code page 437 bytes; the name is kept as typed, in UTF-8, up to 32
// characters however many bytes they take.
struct typed_name_case {
    const char* name;
    std::string typed;     // the key codes, as the terminal gives them
    std::string file;      // the name in UTF-8
};

void PrintTo(const typed_name_case& c, std::ostream* os) { *os << c.name; }

class TypedName : public CommandLoop, public ::testing::WithParamInterface<typed_name_case> {
protected:
    void SetUp() override {
        CommandLoop::SetUp();
        old_locale_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, old_locale_.c_str());
        CommandLoop::TearDown();
    }

private:
    std::string old_locale_;
};

TEST_P(TypedName, OpensTheFileOfTheNameAsTyped) {
    const typed_name_case& p = GetParam();
    file("dash_d.scn", dash);
    file(p.file, "Mine [H,0200,R,0]\n");
    r.term.type("\rc" + p.typed + "\r");
    std::string input_line, shown;
    r.term.on_idle = [&] {  // at the Enter wait of the custom load
        input_line = row(1);
        r.term.type("\r");
        r.term.on_idle = [&] {
            shown = row(1);
            r.term.type("x");
            r.term.on_idle = nullptr;
        };
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_EQ(std::string(r.s.shell.input_file), p.file);
    EXPECT_EQ(input_line, "Input file = " + p.typed + std::string(80 - 13 - p.typed.size(), ' '))
        << "shown as it was typed";
    EXPECT_THAT(shown, ::testing::StartsWith("Mine ["));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedName,
    ::testing::Values(typed_name_case{"accent", "caf\x82.scn", "caf\xc3\xa9.scn"},
                      typed_name_case{"box_and_greek", "\xc9\xe0.scn", "\xe2\x95\x94\xce\xb1.scn"},
                      typed_name_case{"thirty_two_characters_of_two_bytes", std::string(28, '\x82') + ".scn",
                                      [] {
                                          std::string f;
                                          for (int i = 0; i < 28; ++i) f += "\xc3\xa9";
                                          return f + ".scn";
                                      }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLoop, ThirtyThreeTypedCharactersAreAskedForAgain) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string old_locale = old ? old : "C";
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    file("dash_d.scn", dash);
    file("ok.scn", "Ok [H,0200,R,0]\n");
    r.term.type("\rc" + std::string(29, '\x82') + ".scn\rok.scn\r\r");
    r.term.on_idle = [&] { r.term.type("x"); };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    std::setlocale(LC_ALL, old_locale.c_str());
    EXPECT_STREQ(r.s.shell.input_file, "ok.scn");
    EXPECT_EQ(pauses(message_pause_count), 1);
}

// A typed character the screen has no byte for comes as a code above 255;
// whatever its low byte, it is no command key. Each code below has the low
// byte of a command: x, X, d, f, c, t, and a blank last, so that a blank
// taken would leave two fields blank at the next key test.
TEST_F(CommandLoop, TypedCharactersAboveTheCodePageAreNoCommands) {
    file("dash_d.scn", dash);
    hc11[0x0100] = 255;
    hc11[0x0104] = 0x0008;
    tms[0x0012] = 512;
    r.term.type("\r");
    for (char32_t cp : {0x178, 0x158, 0x164, 0x166, 0x163, 0x174, 0x120}) r.term.type_key(key_char(cp));
    std::string rows[2];
    int idle = 0;
    r.term.on_idle = [&] {
        // Once a pass: the seven keys all go in the first, so after three
        // passes every item has been fetched once.
        if (++idle < 4) return;
        rows[0] = row(1);
        rows[1] = row(2);
        r.term.type("x");
        r.term.on_idle = nullptr;
    };
    const run_end end = run_console(r.s, 'd');
    EXPECT_EQ(end.status, 0) << end.text;
    EXPECT_EQ(end.text, "Exiting DORVAN diagnostic program...\n");
    EXPECT_STREQ(r.s.shell.input_file, "dash_d.scn");
    EXPECT_THAT(rows[0], ::testing::StartsWith("Speed  [ 15.25]       Switch [ON  ]      "));
    EXPECT_THAT(rows[1], ::testing::StartsWith("Sensor [ 2.50]       "));
    // One fetch per pass, the exit key's included, and nothing of a
    // self-test.
    std::set<std::string> kinds;
    for (const auto& [k, n] : commands) kinds.insert(k);
    EXPECT_EQ(kinds, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(commands["b"], 1) << "the TMS320 item, fetched in pass 3";
    EXPECT_EQ(commands["a"], 4) << "items 0, 1, 2 and 0 again";
}

TEST_F(CommandLoop, MissingScreenFileEndsWithStatus253) {
    r.term.type("\r");
    const run_end end = run_console(r.s, 'd');
    EXPECT_EQ(end.status, 253);
    EXPECT_EQ(end.text, "Can't open file dash_d.scn.\n");
    EXPECT_EQ(r.screen().text_at(4, 1, 28), "Can't open file dash_d.scn. ");
}

TEST_F(CommandLoop, BadDataLocationIsReportedAndWaitsForEnter) {
    file("dash_d.scn", "Press [ENTER] now\n####\n");
    r.term.type("\r");
    int passes = 0;
    std::string slot;
    r.term.on_idle = [&] {
        ++passes;
        if (passes == 1) return;  // the key test of the first pass
        if (passes == 2) {        // the Enter wait after the message
            slot = row(2);
            r.term.type("\r");
            return;
        }
        r.term.type(passes == 3 ? "x" : "\r");
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_THAT(slot, ::testing::StartsWith("Bad data location (must be 'T', 'H' or 'X'). Press [ENTER]... "));
    EXPECT_TRUE(r.port.sent.empty());
}

TEST_F(CommandLoop, FaultWordIndexAboveThreeIsReportedNotRead) {
    file("dash_d.scn", "F9 [X,9,R,0]\n####\n");
    r.s.device.fwords[0] = 0x1111;
    r.term.type("\r");
    r.term.on_idle = [&] { r.term.type("x"); };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_EQ(r.s.items.di[0].data, 0);
    EXPECT_EQ(pauses(message_pause_count), 1);
}

TEST_F(CommandLoop, ScreenWithoutFieldsWaitsForKeysWithADeadline) {
    file("dash_d.scn", "Nothing to poll here\n");
    r.term.type("\r");
    int idle = 0;
    r.term.on_idle = [&] {
        if (++idle == 3) r.term.type("x");
    };
    EXPECT_EQ(run_console(r.s, 'd').status, 0);
    EXPECT_TRUE(r.port.sent.empty());
    EXPECT_EQ(idle, 3);
}

TEST_F(CommandLoop, CharactersTypedBeforeEnterFeedTheFollowingWaits) {
    file("dash_d.scn", dash);
    file("b.scn", "B [H,0300,R,0]\n");
    // "qx" then Enter at the first wait: q ends it, "x\n" stays in the line
    // and is not a key. Then c: the prompt takes the rest of the line ("x"),
    // which cannot be opened.
    r.term.type("qx\rc\r");
    const run_end end = run_console(r.s, 'd');
    EXPECT_EQ(end.status, status_cannot_open_screen);
    EXPECT_EQ(end.text, "Can't open file x.\n");
}

// The operator's terminal goes away (window closed with hang-ups ignored,
// end of input): wherever the console waits, the run ends with status 1; a
// wait in a screen load sends nothing more to the PCU (a pass or a self-test
// under way finishes), and a half-typed name is not opened.
struct lost_case {
    const char* name;
    const char* typed;  // keys before the terminal goes
    int idle_waits;     // waits for keys that find none before it goes
    bool sends_before;  // whether the PCU has had commands by then
    bool sends_after;   // whether the work under way may send more
};

void PrintTo(const lost_case& c, std::ostream* os) { *os << c.name; }

class CommandLoopLostTerminal : public CommandLoop, public ::testing::WithParamInterface<lost_case> {};

TEST_P(CommandLoopLostTerminal, EndsTheRunWithStatus1) {
    const lost_case& p = GetParam();
    file("dash_d.scn", dash);
    file("my", "Mine [H,0200,R,0]\n");
    r.term.type(p.typed);
    int idle = 0;
    size_t sent_at_loss = 0;
    r.term.on_idle = [&] {
        if (++idle < p.idle_waits) return;
        sent_at_loss = r.port.sent.size();
        r.term.lose();
        r.term.on_idle = nullptr;
    };
    const run_end end = run_console(r.s, 'd');
    EXPECT_EQ(end.status, status_terminal_gone);
    EXPECT_EQ(end.text, "the terminal has gone away");
    EXPECT_EQ(idle, p.idle_waits);
    EXPECT_EQ(sent_at_loss > 0, p.sends_before);
    if (!p.sends_after) {
        EXPECT_EQ(r.port.sent.size(), sent_at_loss) << "commands went to the PCU after the terminal had gone";
    }
    EXPECT_STRNE(r.s.shell.input_file, "my") << "the half-typed name was opened";
}

INSTANTIATE_TEST_SUITE_P(
    Places, CommandLoopLostTerminal,
    ::testing::Values(lost_case{"at_the_first_wait_for_enter", "", 1, false, false},
                      lost_case{"on_the_dashboard", "\r", 4, true, true},
                      lost_case{"at_the_custom_prompt", "\rcmy", 1, false, false},
                      lost_case{"in_the_self_test", "\rt", 1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvan
