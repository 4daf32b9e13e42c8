// Whether a trace is complete: every line that did not go in is counted
// over the whole trace with the reason of the first, and a trace whose file
// was removed stops, since what it would write reaches nobody.
#include "trace/trace_writer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace dorvan {
namespace {

exchange_record a_read() {
    exchange_record r;
    r.started = wall_clock::now();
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
    w->on_exchange(a_read());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    for (int i = 0; i < 4; ++i) w->on_exchange(a_read());
    EXPECT_EQ(w->lines_lost_in_all(), 4);
    EXPECT_EQ(w->first_loss(), "its file was removed");
    EXPECT_EQ(w->take_error(), "cannot write trace " + path + ": its file was removed");
    // A new file of the name is not the trace's: nothing goes into it.
    std::ofstream(path) << "";
    w->on_exchange(a_read());
    EXPECT_EQ(w->lines_lost_in_all(), 5);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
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
