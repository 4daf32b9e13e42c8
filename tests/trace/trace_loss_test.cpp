// Whether a trace is complete: every line that did not go in is counted
// over the whole trace with the reason of the first, and a trace whose file
// was removed stops, since what it would write reaches nobody.
#include "trace/trace_writer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace dorvan {
namespace {

// A read that started `after` the first moment of the test's trace.
exchange_record a_read(std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
    static const wall_clock::time_point first = wall_clock::now();
    exchange_record r;
    r.started = first + after;
    r.command = "a0100\r";
    for (char c : r.command) r.echoes.push_back({echo_state::matched, static_cast<uint8_t>(c)});
    r.reply = "00ff\r\n?";
    return r;
}

TEST(TraceLoss, AWholeTraceLostNothing) {
    testing::temp_dir dir("dorvan-trace-loss");
    std::string error;
    auto w = trace_writer::open(dir.file("t.trace"), "", error);
    ASSERT_TRUE(w) << error;
    for (int i = 0; i < 3; ++i) w->on_exchange(a_read());
    EXPECT_EQ(w->lines_lost_in_all(), 0);
    EXPECT_EQ(w->first_loss(), "");
}

TEST(TraceLoss, ARemovedFileStopsTheTraceAndCountsWhatWouldHaveGoneIn) {
    testing::temp_dir dir("dorvan-trace-loss");
    const std::string path = dir.file("t.trace");
    std::string error;
    auto w = trace_writer::open(path, "", error);
    ASSERT_TRUE(w) << error;
    using std::chrono::seconds;
    w->on_exchange(a_read());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // A second apart, each line is followed by a look at the file.
    for (int i = 1; i <= 4; ++i) w->on_exchange(a_read(seconds(i)));
    EXPECT_EQ(w->lines_lost_in_all(), 4);
    EXPECT_EQ(w->first_loss(), "its file was removed");
    EXPECT_EQ(w->take_error(), "cannot write trace " + path + ": its file was removed");
    // A new file of the name is not the trace's: nothing goes into it.
    std::ofstream(path) << "";
    w->on_exchange(a_read(seconds(5)));
    EXPECT_EQ(w->lines_lost_in_all(), 5);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// The file is looked at once in a while, not after every line: the lines
// written between the last look that found its name and the one that finds
// it gone count as not written, and the lines before that look as written,
// whatever the order of the times they carry.
TEST(TraceLoss, TheLinesSinceTheLastLookAtARemovedFileCountAsNotWritten) {
    using std::chrono::milliseconds;
    struct case_t {
        const char* name;
        std::vector<int> ms_after_unlink;  // the times of the lines after the removal
        long lost_unseen;                  // lost while no look was due yet
        long lost_at_last;                 // after a line a second on
    };
    const case_t cases[] = {
        {"none within the interval", {}, 0, 1},
        {"three within it", {10, 50, 200}, 0, 4},
        {"one past it is looked at", {10, 300}, 2, 3},
        {"a clock set back is looked at", {10, -300}, 2, 3},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        testing::temp_dir dir("dorvan-trace-loss");
        const std::string path = dir.file("t.trace");
        std::string error;
        auto w = trace_writer::open(path, "", error);
        ASSERT_TRUE(w) << error;
        w->on_exchange(a_read());  // looked at: the file has its name
        ASSERT_EQ(::unlink(path.c_str()), 0);
        for (int ms : c.ms_after_unlink) w->on_exchange(a_read(milliseconds(ms)));
        EXPECT_EQ(w->lines_lost_in_all(), c.lost_unseen);
        w->on_exchange(a_read(milliseconds(1000)));
        EXPECT_EQ(w->lines_lost_in_all(), c.lost_at_last);
        EXPECT_EQ(w->first_loss(), "its file was removed");
    }
}

// At the file size limit: every line past it is counted, with the reason.
TEST(TraceLoss, CountsTheLinesTheFileSizeLimitLeftOutWithTheReason) {
    testing::temp_dir dir("dorvan-trace-loss");
    const std::string path = dir.file("t.trace");
    const std::optional<std::string> told = testing::with_file_size_limit(600, [&] {
        std::string error;
        auto w = trace_writer::open(path, "", error);
        if (!w) return error;
        for (int i = 0; i < 20; ++i) w->on_exchange(a_read());
        return std::to_string(w->lines_lost_in_all()) + " " + w->first_loss();
    });
    ASSERT_TRUE(told.has_value());
    const std::string lost = told->substr(0, told->find(' '));
    EXPECT_GT(std::stol(lost), 0) << *told;
    EXPECT_EQ(told->substr(told->find(' ') + 1), "File too large");
}

}  // namespace
}  // namespace dorvan
