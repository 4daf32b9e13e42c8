/*
 * Drives a console against a scripted terminal: a test queues keys, calls the console, then looks
 * at the screen model and at how often the terminal was shown. Reading past the queued keys throws
 * keys_exhausted instead of blocking, which is how a test sees that the console would wait. The
 * first group covers line input, echo, single keys, printing and a lost terminal. The second
 * covers the refresh interval, which holds changes back until a flush, a wait for the operator or
 * the refresh hook shows them.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "support/in_locale.h"
#include "support/scripted_terminal.h"

namespace dorvan {
namespace {

using testing::keys_exhausted;
using testing::scripted_terminal;

struct ConsoleRig : ::testing::Test {
    scripted_terminal term;
    // Declared after the terminal it refers to, since members are built in order and destroyed in
    // reverse.
    console con{term};
    const screen_model& screen() const { return con.screen(); }
};

TEST_F(ConsoleRig, ScanCharWaitsForALineAndLeavesTheRest) {
    term.type("ab\r");
    EXPECT_EQ(con.scan_char(), 'a');
    EXPECT_FALSE(term.keys_left()) << "the whole line is typed before the first character is taken";
    EXPECT_EQ(con.scan_char(), 'b');
    EXPECT_EQ(con.scan_char(), '\n');
    EXPECT_THROW(con.scan_char(), keys_exhausted) << "with the line used up, the next read waits again";
}

TEST_F(ConsoleRig, EmptyLineGivesItsNewline) {
    // CR and LF are two separate line ends here, so this is two empty lines and not one.
    term.type("\r\n");
    EXPECT_EQ(con.scan_char(), '\n');
    EXPECT_EQ(con.scan_char(), '\n') << "LF ends a line as CR does";
}

TEST_F(ConsoleRig, ReadLineStripsTheNewlineAndTakesWhatScanCharLeft) {
    term.type("dash_x.scn\r");
    EXPECT_EQ(con.read_line(), "dash_x.scn");
    term.type("xmy.scn\r");
    // Takes one character of a line already typed in full; read_line then returns the rest of that
    // same line without waiting for another.
    EXPECT_EQ(con.scan_char(), 'x');
    EXPECT_EQ(con.read_line(), "my.scn");
    term.type("\r");
    EXPECT_EQ(con.read_line(), "");
}

TEST_F(ConsoleRig, TypedLineIsEchoedAtTheCursorWithBackspace) {
    con.set_text_position(10, 1);
    con.print("Name? ");
    term.type("\b");  // nothing typed yet: the prompt must stay
    // The line goes from "ab" to "a", then "ac", and the two 0x7f, which erase as backspace does,
    // empty it again.
    term.type("ab\bc\x7f\x7f");
    term.type("d\xe9!\r");
    EXPECT_EQ(con.read_line(), "d\xe9!");
    // Twelve cells: six of prompt, the three characters kept, and three blanks showing that
    // nothing erased was left behind.
    EXPECT_EQ(screen().text_at(10, 1, 12), "Name? d\xe9!   ");
    // Enter moves the cursor to the start of the next row, though it is not part of the line
    // returned.
    EXPECT_EQ(screen().cursor_row(), 11);
    EXPECT_EQ(screen().cursor_col(), 1);
}

using testing::in_locale;

// In a UTF-8 locale the line is the characters typed, in UTF-8, whichever
// key code carried them; the echo is one code page 437 cell per character,
// "?" for a character the screen has no byte for.
struct typed_line_case {
    const char* name;
    std::vector<int> keys;  // before Enter
    std::string line;       // read_line
    std::string cells;      // the echo from column 1, one more cell blank
};

void PrintTo(const typed_line_case& c, std::ostream* os) { *os << c.name; }

class TypedLine : public ConsoleRig, public ::testing::WithParamInterface<typed_line_case> {};

TEST_P(TypedLine, KeepsTheCharactersTypedAndEchoesOneCellEach) {
    in_locale utf8("C.UTF-8");
    // The locale may not be installed, so its absence skips the test and does not fail it.
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    const typed_line_case& c = GetParam();
    con.set_text_position(7, 1);
    for (int k : c.keys) term.type_key(k);
    term.type("\r");
    EXPECT_EQ(con.read_line(), c.line);
    // Compares one cell more than the echo, so a character of three UTF-8 bytes that took more
    // than one cell would show.
    EXPECT_EQ(screen().text_at(7, 1, static_cast<int>(c.cells.size()) + 1), c.cells + " ");
}

// In the first backspace case the two erasing keys remove the euro sign and then the wide
// character, three bytes and one cell each, leaving "a" before "b" is typed. In the euro case the
// literal is split before "b" because a hex escape takes in as many hex digits as follow, and b is
// one.
INSTANTIATE_TEST_SUITE_P(
    Keys, TypedLine,
    ::testing::Values(
        typed_line_case{"code_page_byte", {'c', 'a', 'f', 0x82}, "caf\xc3\xa9", "caf\x82"},
        typed_line_case{"wide_character_without_a_byte", {key_char(0x65E5), '.', 's'}, "\xe6\x97\xa5.s", "?.s"},
        typed_line_case{"euro", {'a', key_char(0x20AC), 'b'}, "a\xe2\x82\xac" "b", "a?b"},
        typed_line_case{"latin_letter_without_a_byte", {key_char(0xC0)}, "\xc3\x80", "?"},
        typed_line_case{"outside_the_basic_plane", {key_char(0x1F600), 'x'}, "\xf0\x9f\x98\x80x", "?x"},
        typed_line_case{"code_point_that_has_a_byte", {key_char(0xE9)}, "\xc3\xa9", "\x82"},
        typed_line_case{"backspace_takes_the_whole_wide_character",
                        {'a', key_char(0x65E5), key_char(0x20AC), key_backspace, key_delete, 'b'}, "ab", "ab"},
        typed_line_case{"backspace_after_a_wide_character",
                        {key_char(0x65E5), 'x', key_backspace, '.', 's'}, "\xe6\x97\xa5.s", "?.s"},
        typed_line_case{"a_question_mark_typed_stays_one",
                        {'?', key_char(0x65E5)}, "?\xe6\x97\xa5", "??"}),
    [](const auto& info) { return std::string(info.param.name); });

// scan_char returns one byte but uses up the whole character: of e6 97 a5 it gives e6, and the
// next read is already the x. Likewise key 0x82 becomes c3 a9, and after c3 the line goes on with
// the euro sign, not with a9.
TEST_F(ConsoleRig, AFormattedCharacterReadTakesAWholeTypedCharacter) {
    in_locale utf8("C.UTF-8");
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    term.type_key(key_char(0x65E5));
    term.type("x\r");
    EXPECT_EQ(con.scan_char(), '\xe6');
    EXPECT_EQ(con.scan_char(), 'x') << "no byte of the first character is left behind";
    EXPECT_EQ(con.scan_char(), '\n');
    term.type_key(0x82);
    term.type_key(key_char(0x20AC));
    term.type("\r");
    EXPECT_EQ(con.scan_char(), '\xc3');
    EXPECT_EQ(con.read_line(), "\xe2\x82\xac");
}

TEST_F(ConsoleRig, ACharacterTheLocaleCannotEncodeIsNotTaken) {
    in_locale c("C");
    // Asserted and not skipped, because the C locale exists in every C library.
    ASSERT_TRUE(c.ok());
    con.set_text_position(2, 1);
    term.type("a");
    term.type_key(key_char(0x65E5));
    term.type("b\r");
    EXPECT_EQ(con.read_line(), "ab");
    // The refused character leaves no gap or question mark in the echo either.
    EXPECT_EQ(screen().text_at(2, 1, 3), "ab ");
}

// Escape and Tab are dropped on their own. Code 0 announces a second code, so the x after it has
// to be dropped too, though alone it would be text.
TEST_F(ConsoleRig, ControlsAndFunctionKeysAreNotPartOfALine) {
    term.type("a\x1b\tb");
    term.type_key(0);
    term.type_key('x');  // second code of a function key, not a typed x
    term.type("c\r");
    EXPECT_EQ(con.read_line(), "abc");
    EXPECT_EQ(screen().text_at(1, 1, 4), "abc ");
}

TEST_F(ConsoleRig, BackspaceReachesBackOverAWrappedLine) {
    // Two columns are left on the row: x and y fill 79 and 80, and z lands in column 1 of row 4.
    // The three backspaces must cross back to row 3, so that k stands at column 79 and the cell of
    // z is blank.
    con.set_text_position(3, 79);
    term.type("xyz\b\b\bk\r");
    EXPECT_EQ(con.read_line(), "k");
    EXPECT_EQ(screen().text_at(3, 79, 2), "k ");
    EXPECT_EQ(screen().text_at(4, 1, 1), " ");
}

TEST_F(ConsoleRig, EchoOnAScreenThatDoesNotScrollIsCutAtTheEndAndKeptInTheLine) {
    con.set_text_position(1, 1);
    con.print("top");
    con.set_scrolling(false);
    con.set_text_position(25, 75);
    // Six characters fill the row; the next four are typed but not shown;
    // backspace takes them first, then reaches the echo again.
    term.type("abcdefghij");
    // Removes j, i, h and g, which were never shown, then f and e, leaving "abcd". X follows in
    // column 79.
    term.type("\b\b\b\b\b\bX");
    // Only k still fits, in column 80; l to p are kept unseen, and the backspace takes p. The line
    // is then "abcdXklmno" while the row shows "abcdXk".
    term.type("klmnop\b\r");
    EXPECT_EQ(con.read_line(), "abcdXklmno");
    EXPECT_EQ(screen().row_text(1), "top" + std::string(77, ' ')) << "nothing scrolled";
    EXPECT_EQ(screen().text_at(25, 75, 6), "abcdXk");
    // The cursor stays past the end, because the line is still longer than its echo.
    EXPECT_TRUE(screen().past_end());
}

TEST_F(ConsoleRig, EchoIsOnTheTerminalWhileTheOperatorTypes) {
    con.set_text_position(5, 3);
    term.type("ab");
    int shows_seen = -1;
    std::string row_seen;
    bool typed_enter = false;
    // Called while the console waits with no keys left, so it sees the screen as the operator
    // would before Enter. The flag lets it type Enter just once if it is called again.
    term.on_idle = [&] {
        if (typed_enter) return;
        typed_enter = true;
        shows_seen = term.shows;
        row_seen = screen().text_at(5, 3, 2);
        term.type("\r");
    };
    EXPECT_EQ(con.read_line(), "ab");
    EXPECT_EQ(row_seen, "ab");
    // One show for the cursor and one for each of the two characters.
    EXPECT_GE(shows_seen, 3) << "the cursor and each echoed character must be shown";
    EXPECT_EQ(screen().cursor_col(), 1);
}

TEST_F(ConsoleRig, KeyTestDoesNotTakeTheKey) {
    EXPECT_FALSE(con.key_waiting());
    term.type("qr");
    EXPECT_TRUE(con.key_waiting());
    // Asked twice on purpose: a test that took the key would lose q, and the first read below
    // would give r.
    EXPECT_TRUE(con.key_waiting());
    EXPECT_EQ(con.read_key(), 'q');
    EXPECT_EQ(con.read_key(), 'r');
    EXPECT_FALSE(con.key_waiting());
    EXPECT_THROW(con.read_key(), keys_exhausted) << "read_key waits";
}

TEST_F(ConsoleRig, FunctionKeyGivesTwoCodesOnePerRead) {
    term.type_key(0);
    term.type_key(59);
    EXPECT_TRUE(con.key_waiting());
    // The pair is handed over in two reads, so a caller that gets 0 must read again for the code
    // that tells which key it was.
    EXPECT_EQ(con.read_key(), 0);
    EXPECT_EQ(con.read_key(), 59);
}

TEST_F(ConsoleRig, KeySeenByTheKeyTestIsNotLostToLineInput) {
    term.type("z\r");
    // Testing for a key may already fetch it from the terminal, so line input has to start with
    // the key seen here.
    EXPECT_TRUE(con.key_waiting());
    EXPECT_EQ(con.read_line(), "z");
}

TEST_F(ConsoleRig, PrintingIsShownBeforeTheCallReturns) {
    int before = term.shows;
    con.print("Press [ENTER] to continue.");
    // Exact counts: one call brings the terminal up to date once, not once per character or not at
    // all.
    EXPECT_EQ(term.shows, before + 1);
    con.printf("Rev. %c", 'e');
    EXPECT_EQ(term.shows, before + 2);
    con.clear_screen();
    EXPECT_EQ(term.shows, before + 3);
}

TEST_F(ConsoleRig, PrintfFormatsAndMovesTheCursor) {
    con.set_text_position(24, 1);
    con.printf("%04x|%s|%c|%d", 0x1f, "ab", 'z', -7);
    EXPECT_EQ(screen().text_at(24, 1, 14), "001f|ab|z|-7  ");
    // The text is twelve characters long, so from column 1 the cursor ends in column 13.
    EXPECT_EQ(screen().cursor_col(), 13);
}

TEST_F(ConsoleRig, PrintfLongerThanItsFirstBuffer) {
    std::string text(300, 'q');
    // The last character differs from the rest, so a text cut short or shifted by one would show
    // at row 4, column 60.
    text[299] = 'E';
    con.printf("%s", text.c_str());
    // 300 characters from row 1: rows 1-3 full, 60 on row 4.
    EXPECT_EQ(screen().row_text(3), std::string(80, 'q'));
    EXPECT_EQ(screen().text_at(4, 59, 3), "qE ");
    EXPECT_EQ(screen().cursor_row(), 4);
    EXPECT_EQ(screen().cursor_col(), 61);
}

TEST_F(ConsoleRig, PrintStopsAtANulAndPrintsPercentLiterally) {
    // The length is passed because a string_view made from the literal alone would end at the NUL,
    // and the test would prove nothing. The eleven characters are four before it, the NUL and six
    // after.
    con.print(std::string_view("50%d\0hidden", 11));
    EXPECT_EQ(screen().text_at(1, 1, 8), "50%d    ");
}

TEST_F(ConsoleRig, ClearScreenHomesTheCursorForTheExitMessage) {
    con.set_text_position(12, 40);
    con.print("x");
    con.clear_screen();
    con.print("\n\nExiting");
    // The cursor starts at row 1 after the clear, and two newlines bring it to row 3.
    EXPECT_EQ(screen().text_at(3, 1, 7), "Exiting");
    EXPECT_EQ(screen().row_text(12), std::string(80, ' '));
}

TEST_F(ConsoleRig, ALostTerminalEndsTheLineAndEveryLaterWait) {
    con.set_text_position(6, 1);
    con.print("Name? ");
    term.type("ab");
    term.lose();
    // The a and b are thrown away: without Enter, nobody confirmed them as an answer.
    EXPECT_EQ(con.read_line(), "") << "a half-typed line is not used";
    EXPECT_TRUE(con.terminal_gone());
    // Returning a newline lets code that loops until Enter finish; a read of a single key reports
    // terminal_lost instead.
    EXPECT_EQ(con.scan_char(), '\n') << "a wait for Enter ends at once";
    EXPECT_FALSE(con.key_waiting());
    EXPECT_FALSE(con.wait_for_key(100));
    EXPECT_EQ(con.read_key(), terminal_lost);
}

TEST_F(ConsoleRig, KeysTypedBeforeTheLossAreStillRead) {
    term.type("q");
    term.lose();
    EXPECT_TRUE(con.key_waiting());
    // The loss is reported only once the queued key has been taken, so input typed before it still
    // counts.
    EXPECT_FALSE(con.terminal_gone());
    EXPECT_EQ(con.read_key(), 'q');
    EXPECT_FALSE(con.key_waiting());
    EXPECT_TRUE(con.terminal_gone());
}

}  // namespace
}  // namespace dorvan

namespace dorvan {
namespace {

// With a refresh interval the terminal is brought up to date at most once
// in it while printing, and always before the operator is waited on.
TEST(ConsoleRefresh, PrintsWithinTheIntervalWaitForTheNextRefreshOrAWait) {
    testing::scripted_terminal term;
    console con(term);
    // An hour is far longer than the test runs, so no refresh can fall due by itself and each show
    // counted below has a known cause.
    con.set_refresh_interval(std::chrono::hours(1));
    con.print("first");  // the first refresh of the interval goes out
    const int after_first = term.shows;
    EXPECT_EQ(after_first, 1);
    con.print("second");
    con.set_text_position(3, 1);
    con.printf("%d", 3);
    EXPECT_EQ(term.shows, after_first) << "held back within the interval";
    EXPECT_FALSE(con.key_waiting()) << "the key test of a pass does not refresh";
    EXPECT_EQ(term.shows, after_first);
    con.flush();
    EXPECT_EQ(term.shows, after_first + 1);
    // A flush without changes must not reach the terminal, so calling it often costs no output.
    con.flush();
    EXPECT_EQ(term.shows, after_first + 1) << "nothing new to show";

    con.print("third");
    // This wait ends without a key, yet the operator must see the prompt before it begins; the
    // refresh may not depend on a key arriving.
    EXPECT_FALSE(con.wait_for_key(10));
    EXPECT_EQ(term.shows, after_first + 2) << "a wait for a key shows what is printed first";
    con.print("fourth");
    term.type("k");
    EXPECT_EQ(con.read_key(), 'k');
    EXPECT_EQ(term.shows, after_first + 3) << "so does a key read";
    // The number printed while shows were held back was in the screen model all along; only the
    // terminal lagged behind.
    EXPECT_EQ(con.screen().text_at(3, 1, 1), "3");
}

TEST(ConsoleRefresh, AConsoleThatNeverRefreshedShowsItsFirstPrintAtOnce) {
    // Whatever the steady clock reads (a machine booted a moment ago reads
    // little more than the interval), the first print is no repeat.
    for (const auto interval : {std::chrono::milliseconds(1), std::chrono::milliseconds(3'600'000),
                                std::chrono::milliseconds(std::chrono::hours(24 * 365 * 100))}) {
        // Built anew for each interval, because only a console's first print is under test.
        testing::scripted_terminal term;
        console con(term);
        con.set_refresh_interval(interval);
        // The latest possible time point stands for nothing due, so a wait that compares against
        // it never wakes early.
        EXPECT_EQ(con.refresh_hook().due(), wait_hook::clock::time_point::max()) << "nothing printed, nothing due";
        con.print("first");
        EXPECT_EQ(term.shows, 1) << interval.count() << " ms";
        EXPECT_EQ(con.refresh_hook().due(), wait_hook::clock::time_point::max()) << "shown, nothing due";
    }
}

TEST(ConsoleRefresh, AChangeHeldBackIsDueOneIntervalAfterItWasPrintedAndTheHookShowsIt) {
    testing::scripted_terminal term;
    console con(term);
    con.set_refresh_interval(std::chrono::hours(1));
    con.print("first");
    ASSERT_EQ(term.shows, 1);
    con.set_text_position(1, 1);
    con.print("first");  // the same text again: nothing to show, nothing due
    EXPECT_EQ(term.shows, 1);
    EXPECT_EQ(con.refresh_hook().due(), wait_hook::clock::time_point::max()) << "no change held back";
    // The console reads the clock somewhere inside print, so the two readings around it bound the
    // moment: the due time must lie between them, each plus one hour.
    const auto before_second = wait_hook::clock::now();
    con.print("second");
    const auto after_second = wait_hook::clock::now();
    ASSERT_EQ(term.shows, 1);
    // Must not move the due time. If each print restarted the interval, steady printing could put
    // off the refresh for ever.
    con.print("more");  // a later change is shown with the first one held back
    const auto due = con.refresh_hook().due();
    EXPECT_GE(due, before_second + std::chrono::hours(1));
    EXPECT_LE(due, after_second + std::chrono::hours(1));

    con.refresh_hook().run();  // a wait on the port woke for it
    EXPECT_EQ(term.shows, 2);
    EXPECT_EQ(con.refresh_hook().due(), wait_hook::clock::time_point::max());
    con.refresh_hook().run();
    EXPECT_EQ(term.shows, 2) << "nothing new to show";

    // The hook's refresh counts as the interval's: the next print waits for
    // the interval after it.
    const auto before_run = wait_hook::clock::now();
    // Held back although this is the first print since the hook ran, because that run began a new
    // interval.
    con.print("third");
    EXPECT_EQ(term.shows, 2);
    // The hook refreshed just before before_run was read, so a due time counted from there falls
    // slightly short of a full hour; the minute of slack allows for that.
    EXPECT_GE(con.refresh_hook().due(), before_run + std::chrono::minutes(59));
    con.flush();
    EXPECT_EQ(term.shows, 3);
    EXPECT_EQ(con.refresh_hook().due(), wait_hook::clock::time_point::max()) << "flushed, nothing due";
}

TEST(ConsoleRefresh, APrintWithinTheIntervalReachesTheTerminalDuringAWaitOnThePort) {
    // Real time, as the port's waits run it: a 30 ms interval and a wait of
    // 300 ms for a reply that does not come.
    testing::scripted_terminal term;
    console con(term);
    con.set_refresh_interval(std::chrono::milliseconds(30));
    con.print("value");
    ASSERT_EQ(term.shows, 1);
    con.print(" blank");  // held back
    ASSERT_EQ(term.shows, 1);
    const auto start = wait_hook::clock::now();
    int shows_when_run = -1;
    // Stands between the wait and the console's own hook: it passes on the due time, runs the real
    // refresh first and then notes what the terminal had been shown.
    struct watching final : wait_hook {
        wait_hook& inner;
        std::function<void()> after;
        explicit watching(wait_hook& h) : inner(h) {}
        clock::time_point due() const override { return inner.due(); }
        void run() override {
            inner.run();
            after();
        }
    } hook(con.refresh_hook());
    // Starts at the latest possible time, so the comparison below fails if the hook is never run.
    auto shown_at = wait_hook::clock::time_point::max();
    // Has to be set before the wait starts, since run() calls it and calling an empty
    // std::function throws.
    hook.after = [&] {
        shows_when_run = term.shows;
        shown_at = wait_hook::clock::now();
    };
    sleep_until(start + std::chrono::milliseconds(300), &hook);
    EXPECT_EQ(shows_when_run, 2) << "shown while the wait went on";
    // The change is due after about 30 ms; the limit of 200 leaves room for a slow machine while
    // still proving that it came before the wait ended at 300.
    EXPECT_LT(shown_at - start, std::chrono::milliseconds(200));
    EXPECT_GE(wait_hook::clock::now() - start, std::chrono::milliseconds(300)) << "the wait went on to its end";
    // Still two at the end: once shown, the change is no longer due and the rest of the wait
    // passes without another refresh.
    EXPECT_EQ(term.shows, 2);
}

// No interval is set here, so three calls in quick succession give three shows.
TEST(ConsoleRefresh, WithoutAnIntervalEveryPrintIsShown) {
    testing::scripted_terminal term;
    console con(term);
    const int before = term.shows;
    con.print("a");
    con.print("b");
    con.printf("%s", "c");
    EXPECT_EQ(term.shows, before + 3);
}

}  // namespace
}  // namespace dorvan
