#include "trace/trace_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/file_size_limit.h"
#include "trace/protocol_trace.h"

namespace dorvan {
namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

exchange_record read_of(const char* command, const char* reply) {
    exchange_record r;
    r.started = wall_clock::now();
    r.command = command;
    for (char c : r.command) r.echoes.push_back({echo_state::matched, static_cast<uint8_t>(c)});
    r.reply = reply;
    return r;
}

// Every line of a trace whole: each ends with its line break and reads back.
void expect_whole_lines(const std::string& text) {
    ASSERT_TRUE(text.empty() || text.back() == '\n') << "a line cut at the end: " << text;
    std::vector<trace_entry> entries;
    std::string error;
    EXPECT_TRUE(parse_trace_text(text, entries, error)) << error;
}

class TraceWriter : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "trace_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

TEST_F(TraceWriter, AppendsEachLineAsItComesAndKeepsAnEarlierTrace) {
    const std::string path = dir_ + "/trace.txt";
    { std::ofstream(path) << "# an earlier run\n"; }
    std::string error;
    auto w = trace_writer::open(path, "", error);
    ASSERT_TRUE(w) << error;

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
    EXPECT_EQ(w->take_error(), "");

    std::vector<trace_entry> entries;
    ASSERT_TRUE(read_trace_file(path, entries, error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(std::get<exchange_record>(entries[0]).reply, "006b\r\n?");
    EXPECT_EQ(std::get<port_event>(entries[1]).detail, "hang-up");
    EXPECT_EQ(std::get<exchange_record>(entries[2]).command, "c\r");
}

TEST_F(TraceWriter, APortEventDuringAnExchangeFollowsThatExchangesLine) {
    const std::string path = dir_ + "/trace.txt";
    std::string error;
    auto w = trace_writer::open(path, "", error);
    ASSERT_TRUE(w) << error;

    w->on_exchange_started();
    exchange_record r = read_of("a0104\r", "");
    r.result = exchange_result::time_out;
    port_event lost;
    lost.at = r.started + std::chrono::milliseconds(300);
    lost.kind = port_event_kind::lost;
    lost.device = "/dev/ttyUSB0";
    lost.detail = "hang-up";
    port_event back = lost;
    back.kind = port_event_kind::reopened;
    back.at = r.started + std::chrono::milliseconds(900);
    w->on_port_event(lost);
    w->on_port_event(back);
    w->on_exchange(r);

    EXPECT_EQ(file_text(path),
              format_exchange_line(r) + "\n" + format_port_line(lost) + "\n" + format_port_line(back) + "\n");
    // Between exchanges an event is written at once.
    port_event lost_again = lost;
    w->on_port_event(lost_again);
    EXPECT_EQ(file_text(path).substr(file_text(path).size() - format_port_line(lost_again).size() - 1),
              format_port_line(lost_again) + "\n");
}

TEST_F(TraceWriter, NeverOpensThroughASymbolicLink) {
    const std::string target = dir_ + "/elsewhere";
    { std::ofstream(target) << "keep\n"; }
    ASSERT_EQ(::symlink(target.c_str(), (dir_ + "/trace.txt").c_str()), 0);
    std::string error;
    EXPECT_FALSE(trace_writer::open(dir_ + "/trace.txt", "", error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(file_text(target), "keep\n");
}

TEST_F(TraceWriter, APipeNobodyReadsIsRefusedAtOnceAndOneThatIsReadTakesTheLines) {
    const std::string fifo = dir_ + "/trace.pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(trace_writer::open(fifo, "", error)) << "no reader: the open would wait for one";
    EXPECT_NE(error.find("nothing reads that pipe"), std::string::npos) << error;

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto trace = trace_writer::open(fifo, "", error);
    ASSERT_TRUE(trace) << error;
    ASSERT_TRUE(trace->append_line("a line", error)) << error;
    char buf[16] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 7);
    EXPECT_EQ(std::string(buf, 7), "a line\n");
    ::close(reader);
}

TEST_F(TraceWriter, AMissingDirectoryIsAnErrorAtOpen) {
    std::string error;
    EXPECT_FALSE(trace_writer::open(dir_ + "/no/such/dir/trace.txt", "", error));
    EXPECT_NE(error.find("cannot open trace"), std::string::npos) << error;
}

TEST_F(TraceWriter, DevicesAreRefusedThePortAboveAllButDevNullIsASink) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string pty = ::ptsname(master);

    std::string error;
    EXPECT_FALSE(trace_writer::open(pty, pty, error));
    EXPECT_EQ(error, "cannot open trace " + pty + ": it is the PCU's port");
    EXPECT_FALSE(trace_writer::open(pty, "/dev/ttyS0", error)) << "another terminal is no trace file either";
    EXPECT_NE(error.find("it is a device"), std::string::npos) << error;
    EXPECT_FALSE(trace_writer::open("/dev/zero", "", error));
    EXPECT_NE(error.find("other than /dev/null"), std::string::npos) << error;
    // Nothing was written down the line.
    char c = 0;
    EXPECT_EQ(::read(master, &c, 1), -1);
    ::close(master);

    auto sink = trace_writer::open("/dev/null", pty, error);
    ASSERT_TRUE(sink) << error;
    sink->on_exchange(read_of("a0104\r", "006b\r\n?"));
    EXPECT_EQ(sink->take_error(), "");
}

// A file at its size limit (RLIMIT_FSIZE, as with a full disk) takes no
// part of a line; the failures are told once per run, and once lines go in
// again the trace says how many are missing there.
TEST_F(TraceWriter, AFileThatStopsTakingBytesGetsWholeLinesOnlyAndTheGapIsTold) {
    const std::string path = dir_ + "/trace.txt";
    const exchange_record r = read_of("a0104\r", "006b\r\n?");
    const std::string line = format_exchange_line(r) + "\n";
    const size_t limit = line.size() * 3 + line.size() / 2;

    const std::optional<std::string> told = testing::with_file_size_limit(limit, [&] {
        std::string error;
        auto w = trace_writer::open(path, "", error);
        if (!w) return "open: " + error;
        std::string out;
        for (int i = 0; i < 6; ++i) w->on_exchange(r);
        out += w->take_error() + "|";
        w->on_exchange(r);
        out += w->take_error() + "|" + std::to_string(w->lines_lost()) + "|";
        testing::lift_file_size_limit();
        w->on_exchange(r);
        out += w->take_error();
        return out;
    });
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(*told, "cannot write trace " + path + ": File too large||4|trace " + path +
                         ": 4 lines not written: File too large");
    const std::string text = file_text(path);
    EXPECT_EQ(text, line + line + line + "# 4 lines not written: File too large\n" + line);
    expect_whole_lines(text);
}

class TracePipe : public TraceWriter {
protected:
    void SetUp() override {
        TraceWriter::SetUp();
        fifo_ = dir_ + "/trace.pipe";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader_, 0);
        // The smallest pipe the system gives, so that it fills at once.
        ::fcntl(reader_, F_SETPIPE_SZ, 4096);
        // A write that blocked would hold the test: it ends it instead.
        ::alarm(20);
    }
    void TearDown() override {
        ::alarm(0);
        if (reader_ >= 0) ::close(reader_);
        TraceWriter::TearDown();
    }
    std::string drain() {
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(reader_, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }
    std::string fifo_;
    int reader_ = -1;
};

TEST_F(TracePipe, APipeNobodyDrainsNeverHoldsTheWriterAndGetsNoHalfLine) {
    std::string error;
    auto w = trace_writer::open(fifo_, "", error);
    ASSERT_TRUE(w) << error;
    exchange_record r = read_of("a0104\r", "006b\r\n?");
    exchange_record long_one = r;
    long_one.discarded.assign(3000, '\x01');  // a line longer than the pipe holds
    for (int i = 0; i < 200; ++i) w->on_exchange(i % 50 == 7 ? long_one : r);
    EXPECT_GT(w->lines_lost(), 0);
    EXPECT_EQ(w->take_error(), "cannot write trace " + fifo_ + ": the reader does not keep up");

    std::string got = drain();
    w->on_exchange(r);
    got += drain();
    expect_whole_lines(got);
    EXPECT_NE(got.find(" lines not written: the reader does not keep up\n"), std::string::npos);
    EXPECT_NE(w->take_error().find(" lines not written: the reader does not keep up"), std::string::npos);
}

TEST_F(TracePipe, AReaderThatGoesAwayIsAWriteFailure) {
    std::string error;
    auto w = trace_writer::open(fifo_, "", error);
    ASSERT_TRUE(w) << error;
    // The programs ignore SIGPIPE; so does this test, or it would end here.
    struct sigaction ignore {}, before{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    ::close(reader_);
    reader_ = -1;
    w->on_exchange(read_of("a0104\r", "006b\r\n?"));
    w->on_exchange(read_of("a0104\r", "006b\r\n?"));
    ::sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(w->take_error(), "cannot write trace " + fifo_ + ": nobody reads it any more");
    EXPECT_EQ(w->lines_lost(), 2);
}

}  // namespace
}  // namespace dorvan
