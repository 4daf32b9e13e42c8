/*
 * Runs the trace writer on real paths and looks at what reached the other end or which error came
 * back. Failures show in three ways: open returns nothing and fills in its error, append_line
 * returns false with a reason, and the record callbacks keep theirs until take_error collects it.
 * The trace reader then confirms that what was written can be read back in order.
 */
#include "trace/trace_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"
#include "trace/protocol_trace.h"

namespace dorvan {
namespace {

// A fresh directory for a test; all of them go when the program ends.
std::string temp_dir() {
    // Made on the first call and kept until the program ends, so a returned path stays usable for
    // the whole test. A plain local would be gone before the caller used it.
    static testing::temp_dir dirs("dorvan-trace");
    return dirs.make_subdir();
}

// A file that cannot be opened gives an empty string, the same as an empty file, so tests compare
// with text that is not empty.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

exchange_record read_of(const char* command, const char* reply) {
    exchange_record r;
    // The clock may tick finer than the three decimals a trace keeps, so tests compare the
    // formatted text or single fields, not whole records.
    r.started = wall_clock::now();
    r.command = command;
    for (char c : r.command) r.echoes.push_back({echo_state::matched, static_cast<uint8_t>(c)});
    r.reply = reply;
    return r;
}

TEST(TraceWriter, AppendsEachLineAsItComesAndKeepsAnEarlierTrace) {
    const std::string path = temp_dir() + "/trace.txt";
    { std::ofstream(path) << "# an earlier run\n"; }
    std::string error;
    auto w = trace_writer::open(path, error);
    ASSERT_TRUE(w) << error;

    // Kept in a variable because its text, start time included, is needed again for the comparison
    // with the file.
    const exchange_record first = read_of("a0104\r", "006b\r\n?");
    w->on_exchange(first);
    // On disk before the next record: nothing waits in a buffer.
    EXPECT_EQ(file_text(path), "# an earlier run\n" + format_exchange_line(first) + "\n");

    port_event lost;
    lost.at = wall_clock::now();
    lost.kind = port_event_kind::lost;
    lost.device = "/dev/ttyUSB0";
    lost.detail = "hang-up";
    w->on_port_event(lost);
    w->on_exchange(read_of("c\r", "0000 0000 0000 0000\r\n?"));
    // An empty error after all three records means that none of the writes failed.
    EXPECT_EQ(w->take_error(), "");

    std::vector<trace_entry> entries;
    ASSERT_TRUE(read_trace_file(path, entries, error)) << error;
    // The note from the earlier run is skipped, which leaves three entries. This has to be an
    // ASSERT, since the lines below index into the vector.
    ASSERT_EQ(entries.size(), 3u);
    // std::get throws if the entry is of the other kind, so these three lines check the order of
    // the kinds as well as the contents.
    EXPECT_EQ(std::get<exchange_record>(entries[0]).reply, "006b\r\n?");
    EXPECT_EQ(std::get<port_event>(entries[1]).detail, "hang-up");
    EXPECT_EQ(std::get<exchange_record>(entries[2]).command, "c\r");
}

TEST(TraceWriter, NeverOpensThroughASymbolicLink) {
    const std::string dir = temp_dir();
    const std::string target = dir + "/elsewhere";
    { std::ofstream(target) << "keep\n"; }
    ASSERT_EQ(::symlink(target.c_str(), (dir + "/trace.txt").c_str()), 0);
    std::string error;
    EXPECT_FALSE(trace_writer::open(dir + "/trace.txt", error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    // The file behind the link is neither emptied nor added to.
    EXPECT_EQ(file_text(target), "keep\n");
}

TEST(TraceWriter, APipeNobodyReadsIsRefusedAtOnceAndOneThatIsReadTakesTheLines) {
    const std::string fifo = temp_dir() + "/trace.pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(trace_writer::open(fifo, error)) << "no reader: the open would wait for one";
    EXPECT_NE(error.find("nothing reads that pipe"), std::string::npos) << error;

    // Without O_NONBLOCK this open would wait for a writer, which is opened further down in this
    // same thread, and the test would hang.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto trace = trace_writer::open(fifo, error);
    ASSERT_TRUE(trace) << error;
    ASSERT_TRUE(trace->append_line("a line", error)) << error;
    char buf[16] = {};
    // The six characters of "a line" and the newline that append_line adds make seven bytes.
    EXPECT_EQ(::read(reader, buf, sizeof buf), 7);
    EXPECT_EQ(std::string(buf, 7), "a line\n");
    ::close(reader);
}

TEST(TraceWriter, AMissingDirectoryIsAnErrorAtOpen) {
    std::string error;
    // The temporary directory exists but the ones below it do not, and open does not create them.
    EXPECT_FALSE(trace_writer::open(temp_dir() + "/no/such/dir/trace.txt", error));
    EXPECT_NE(error.find("cannot open trace"), std::string::npos) << error;
}

TEST(TraceWriter, AFullDiskIsReportedOnceForEachRunOfFailures) {
    std::string error;
    // On Linux this device can be opened, but each write to it fails as if the disk were full, so
    // the failure comes with the first record and not at open.
    auto w = trace_writer::open("/dev/full", error);
    if (!w) GTEST_SKIP() << "no /dev/full here: " << error;
    w->on_exchange(read_of("a0104\r", "006b\r\n?"));
    const std::string first = w->take_error();
    EXPECT_NE(first.find("cannot write trace /dev/full"), std::string::npos) << first;
    w->on_exchange(read_of("a0104\r", "006b\r\n?"));
    EXPECT_EQ(w->take_error(), "");  // still failing: said once
    std::string why;
    // A direct caller still gets the failure and its reason, even within a run that take_error has
    // already reported.
    EXPECT_FALSE(w->append_line("x", why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace dorvan
