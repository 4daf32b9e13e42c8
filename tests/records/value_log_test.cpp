/*
 * Runs the value log against real files in a fresh temporary directory for each test. A screen
 * definition gives the column header, and each recorded sweep adds one CSV row, which is read back
 * from disk and compared byte by byte. The failure tests take away the directory or the file, fill
 * the disk, or change the items, and expect one message, after which the log stays stopped and
 * quiet. Tests that need control of the descriptor hand their own to value_log::start instead of
 * opening by name.
 */
#include "records/value_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/log_name.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace dorvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Three markers make three columns after the time; the status row has no marker and so no column.
const char screen[] =
    " Battery (V)  [H,0100,A,0]     State [H,0108,P,0]\n"
    " Brake        [H,0104,B,1]\n"
    " Status: ####\n";
const char header[] = "time,\"Battery (V) [H,0100,A,0]\",\"State [H,0108,P,0]\",\"Brake [H,0104,B,1]\"\r\n";

// A fixed moment, so that file names and row times can be worked out again in the expectations;
// the odd 123 ms make a lost millisecond part show.
const auto started = system_clock::time_point(milliseconds(1798142645123));

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ValueLog : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string,
        // and the pattern holds the real path afterwards.
        std::string pattern = testing::temp_root() + "/dorvan_log_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        def_ = parse_screen(screen);
        items_ = def_.items;
        // These raw values print as 5.98, Drive and 1: the third item shows bit 1, which is the
        // bit set in 0x0002.
        items_[0].data = 100;
        items_[1].data = 0x0008;
        items_[2].data = 0x0002;
    }
    void TearDown() override {
        // The error_code overloads do not throw, so a failed clean-up does not end the test run.
        // Owner rights come back first, since entries cannot be removed from a directory without
        // write permission.
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    log_directory directory() {
        std::string error;
        auto dir = log_directory::open(dir_.string(), error);
        EXPECT_TRUE(dir.has_value()) << error;
        return std::move(*dir);
    }

    // Attempt 1 is the plain name, later attempts carry a number such as -2. The name uses local
    // time, so it is computed here and not written out.
    fs::path expected_path(int attempt) const {
        return dir_ / log_file_name("dash_d.scn", to_local_time(started), attempt);
    }

    fs::path dir_;
    screen_definition def_;
    // A copy apart from def_, so a test can change the data or drop an item while the log's
    // columns stay as they were.
    std::vector<data_item> items_;
    // One flag per item, in item order; a false flag leaves that item's cell empty.
    const std::array<bool, 3> all_fresh_{true, true, true};
};

TEST_F(ValueLog, HeaderAtOpenThenOneRowPerSweepInTheFileAtOnce) {
    const log_directory dir = directory();
    std::string error;
    auto log = value_log::open(dir, "dash_d.scn", def_, started, error);
    ASSERT_TRUE(log) << error;
    const fs::path path = expected_path(1);
    EXPECT_EQ(log->file_name(), path.filename().string());
    // Read through a second stream while the log is still open, so text held back in a buffer of
    // the log would be absent here.
    EXPECT_EQ(slurp(path), header);

    ASSERT_TRUE(log->record_sweep(started + milliseconds(250), items_, all_fresh_, error)) << error;
    const std::string first = iso8601(to_local_time(started + milliseconds(250))) + ",5.98,Drive,1\r\n";
    EXPECT_EQ(slurp(path), header + first);  // written before the call returned

    // The item gets new data but its flag says the read failed: the cell must be empty, with
    // neither the old Drive nor a rendering of 0x0002.
    items_[1].data = 0x0002;
    const std::array<bool, 3> state_failed{true, false, true};
    ASSERT_TRUE(log->record_sweep(started + milliseconds(500), items_, state_failed, error)) << error;
    EXPECT_EQ(slurp(path),
              header + first + iso8601(to_local_time(started + milliseconds(500))) + ",5.98,,1\r\n");
    EXPECT_FALSE(log->stopped());
}

TEST_F(ValueLog, NeverOverwritesAFileOrFollowsALink) {
    // The plain name is a file, the -2 name a link to a file outside, the -3
    // name a dangling link: all are left alone and the log takes -4.
    std::ofstream(expected_path(1)) << "keep me";
    const fs::path outside = dir_ / "outside.txt";
    std::ofstream(outside) << "outside";
    fs::create_symlink(outside, expected_path(2));
    fs::create_symlink(dir_ / "nowhere" / "x.csv", expected_path(3));

    const log_directory dir = directory();
    std::string error;
    auto log = value_log::open(dir, "dash_d.scn", def_, started, error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(log->file_name(), expected_path(4).filename().string());
    ASSERT_TRUE(log->record_sweep(started, items_, all_fresh_, error)) << error;

    EXPECT_EQ(slurp(expected_path(1)), "keep me");
    EXPECT_EQ(slurp(outside), "outside");
    // Opening the dangling link with plain O_CREAT semantics would try to create its target, so
    // nothing may appear at that place and the link itself must remain.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    EXPECT_TRUE(fs::is_symlink(expected_path(3)));
    // symlink_status looks at the name itself; status would follow a link and accept one that
    // points to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(expected_path(4))));
    // sizeof counts the terminating NUL, which is not in the file.
    EXPECT_EQ(slurp(expected_path(4)).substr(0, sizeof header - 1), header);
}

TEST_F(ValueLog, StartUpNeedsAnExistingDirectory) {
    std::string error;
    EXPECT_FALSE(log_directory::open((dir_ / "missing").string(), error));
    EXPECT_EQ(error, "cannot use log directory " + (dir_ / "missing").string() + ": No such file or directory");
    std::ofstream(dir_ / "file") << "x";
    EXPECT_FALSE(log_directory::open((dir_ / "file").string(), error));
    EXPECT_EQ(error, "cannot use log directory " + (dir_ / "file").string() + ": Not a directory");
}

TEST_F(ValueLog, DirectoryRemovedLaterIsAMessage) {
    const fs::path sub = dir_ / "logs";
    fs::create_directory(sub);
    std::string error;
    auto dir = log_directory::open(sub.string(), error);
    ASSERT_TRUE(dir) << error;
    // The directory was sound at start-up, so this failure can only come from opening the log, and
    // the message has the value log's wording, not that of log_directory::open.
    fs::remove(sub);
    EXPECT_FALSE(value_log::open(*dir, "dash_d.scn", def_, started, error));
    EXPECT_EQ(error, "Value log not started: No such file or directory");
}

TEST_F(ValueLog, FileRemovedLaterStopsTheLogOnce) {
    const log_directory dir = directory();
    std::string error;
    auto log = value_log::open(dir, "dash_d.scn", def_, started, error);
    ASSERT_TRUE(log) << error;
    // On POSIX systems an unlinked file stays writable through its open descriptor, so write alone
    // would report success and the rows would be lost. The log has to notice the removal itself.
    fs::remove(expected_path(1));
    EXPECT_FALSE(log->record_sweep(started, items_, all_fresh_, error));
    EXPECT_EQ(error, "Value log stopped: its file was removed");
    EXPECT_TRUE(log->stopped());
    error.clear();
    // A stopped log returns true and leaves the error text alone, so a caller that calls it on
    // every sweep reports the stop once.
    EXPECT_TRUE(log->record_sweep(started, items_, all_fresh_, error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(fs::exists(expected_path(1)));
}

TEST_F(ValueLog, FullDiskAtTheHeader) {
    // /dev/full opens normally and fails each write with ENOSPC, which gives a full disk without
    // filling one.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string error;
    EXPECT_FALSE(value_log::start(log_file::adopt(fd, "full"), log_columns(def_), error));
    EXPECT_EQ(error, "Value log not started: No space left on device");
    // The adopted descriptor belongs to the log even when start fails. F_GETFD returns -1 for a
    // closed number, and nothing was opened since that could have taken the number again.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
}

TEST_F(ValueLog, FullDiskOnARowStopsTheLogAndClosesTheFile) {
    const fs::path path = dir_ / "rows.csv";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string error;
    auto log = value_log::start(log_file::adopt(fd, "rows.csv"), log_columns(def_), error);
    ASSERT_TRUE(log) << error;
    ASSERT_TRUE(log->record_sweep(started, items_, all_fresh_, error)) << error;

    // The disk fills up: the log's descriptor now writes to /dev/full.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // dup2 swaps what the number fd refers to and keeps the number, so the log goes on using it
    // unaware. The file rows.csv keeps the header and the row written before.
    ASSERT_EQ(::dup2(full, fd), fd);
    ::close(full);
    EXPECT_FALSE(log->record_sweep(started, items_, all_fresh_, error));
    EXPECT_EQ(error, "Value log stopped: No space left on device");
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
    EXPECT_TRUE(log->record_sweep(started, items_, all_fresh_, error));
    EXPECT_EQ(slurp(path), header + iso8601(to_local_time(started)) + ",5.98,Drive,1\r\n");
}

TEST_F(ValueLog, ClosedWhenDestroyed) {
    const fs::path path = dir_ / "closed.csv";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string error;
    {
        // The log lives only in this inner block; leaving it runs the destructor, and the check
        // after the block sees the descriptor closed.
        auto log = value_log::start(log_file::adopt(fd, "closed.csv"), log_columns(def_), error);
        ASSERT_TRUE(log) << error;
        EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(ValueLog, AnotherScreensItemsStopTheLog) {
    const log_directory dir = directory();
    std::string error;
    auto log = value_log::open(dir, "dash_d.scn", def_, started, error);
    ASSERT_TRUE(log) << error;
    // Two items against three columns: a row built from them would not fit the header, so the log
    // stops instead of writing it.
    items_.pop_back();
    EXPECT_FALSE(log->record_sweep(started, items_, all_fresh_, error));
    EXPECT_EQ(error, "Value log stopped: the screen's fields changed");
}

}  // namespace
}  // namespace dorvan

namespace dorvan {
namespace {

// The disk stops taking bytes in the middle of a row (here the file size
// limit, RLIMIT_FSIZE, as `ulimit -f` sets it): the rows before it stay
// whole and the cut row goes again.
TEST_F(ValueLog, ARowTheFileTakesOnlyInPartIsCutOffAgain) {
    const std::string row = iso8601(to_local_time(started)) + ",5.98,Drive,1\r\n";
    // Room for the header, two rows and half a third. With a header of 75 bytes and rows of 44 the
    // limit is 185: two rows end at 163, the third would need 207.
    const size_t limit = sizeof header - 1 + 2 * row.size() + row.size() / 2;
    const std::optional<std::string> told = testing::with_file_size_limit(limit, [&] {
        const log_directory dir = directory();
        std::string error;
        auto log = value_log::open(dir, "dash_d.scn", def_, started, error);
        if (!log) return "open: " + error;
        std::string out;
        // The third sweep hits the limit and stops the log; the fourth is the quiet true of a
        // stopped log, hence the last ok in the expected text.
        for (int i = 0; i < 4; ++i) {
            error.clear();
            out += log->record_sweep(started, items_, all_fresh_, error) ? "ok " : error + " ";
        }
        return out;
    });
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(*told, "ok ok Value log stopped: File too large ok ");
    EXPECT_EQ(slurp(expected_path(1)), header + row + row);
}

// A disk that is full when the screen loads leaves no empty log behind,
// whether the header went in part or not at all.
class ValueLogFullAtTheStart : public ValueLog, public ::testing::WithParamInterface<size_t> {};

// The name must go as well as the content, so the test looks at the directory and not at a file's
// size.
TEST_P(ValueLogFullAtTheStart, LeavesNoFileBehind) {
    const std::optional<std::string> told = testing::with_file_size_limit(GetParam(), [&] {
        const log_directory dir = directory();
        std::string error;
        auto log = value_log::open(dir, "dash_d.scn", def_, started, error);
        return log ? std::string("started") : error;
    });
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(*told, "Value log not started: File too large");
    EXPECT_TRUE(fs::is_empty(dir_)) << "a file was left in the log directory";
}

// A limit of 0 refuses the header's first byte; 20 lets in only part of its 75 bytes.
INSTANTIATE_TEST_SUITE_P(Limits, ValueLogFullAtTheStart, ::testing::Values(size_t{0}, size_t{20}),
                         [](const auto& info) { return "room_for_" + std::to_string(info.param) + "_bytes"; });

}  // namespace
}  // namespace dorvan
