#include "shell/screen_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dorvan {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, made the current one.
class ScreenFileOpen : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        fs::current_path(old_);
    }
    // Each file holds its own name, so the test sees which one was read.
    static void files(const std::vector<std::string>& names) {
        for (const auto& n : names) {
            fs::create_directories(fs::path(n).parent_path().empty() ? "." : fs::path(n).parent_path());
            std::ofstream(n, std::ios::binary) << n;
        }
    }

private:
    testing::temp_dir dir_{"dorvan-open"};  // removed with the fixture
    fs::path old_;
};

struct case_match {
    const char* name;
    std::vector<std::string> present;
    const char* asked;
    const char* read;  // the file read, or null for none
};

TEST_F(ScreenFileOpen, ExactNameFirstThenTheOnlyNameMatchingRegardlessOfCase) {
    const case_match cases[] = {
        {"exact", {"dash_d.scn"}, "dash_d.scn", "dash_d.scn"},
        {"exact_wins_over_others", {"dash_d.scn", "DASH_D.SCN"}, "dash_d.scn", "dash_d.scn"},
        {"dos_upper_case", {"DASH_D.SCN"}, "dash_d.scn", "DASH_D.SCN"},
        {"upper_case_revision_letter", {"dash_e.scn"}, "dash_E.scn", "dash_e.scn"},
        {"mixed_case", {"Fault_D.Scn"}, "fault_d.scn", "Fault_D.Scn"},
        {"in_a_directory", {"sub/TUNE.SCN"}, "sub/tune.scn", "sub/TUNE.SCN"},
        {"directory_part_as_given", {"sub/TUNE.SCN"}, "SUB/tune.scn", nullptr},
        {"two_candidates", {"DASH_D.SCN", "Dash_D.scn"}, "dash_d.scn", nullptr},
        {"no_candidate", {"dash_e.scn"}, "dash_d.scn", nullptr},
        {"other_length", {"DASH_D.SCN1"}, "dash_d.scn", nullptr},
        {"only_ascii_letters_fold", {"CAF\xc3\x89.scn"}, "caf\xc3\xa9.scn", nullptr},
        {"empty_name", {"dash_d.scn"}, "", nullptr},
    };
    for (const case_match& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        files(c.present);
        const std::optional<std::string> text = read_screen_file(c.asked);
        if (c.read) {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, c.read);
        } else {
            EXPECT_FALSE(text.has_value()) << *text;
        }
    }
}

TEST_F(ScreenFileOpen, OnlyARegularFileIsRead) {
    ASSERT_EQ(::mkfifo("fifo.scn", 0600), 0);
    fs::create_directory("dir.scn");
    fs::create_directory("DASH_D.SCN");  // the only match, but a directory
    EXPECT_FALSE(read_screen_file("fifo.scn").has_value());
    EXPECT_FALSE(read_screen_file("dir.scn").has_value());
    EXPECT_FALSE(read_screen_file("dash_d.scn").has_value());
    EXPECT_FALSE(read_screen_file("/dev/null").has_value());
    files({"plain.scn"});
    fs::create_symlink("plain.scn", "link.scn");
    EXPECT_EQ(read_screen_file("link.scn").value_or("none"), "plain.scn");
}

// A file under a write lease of another open: opening it for reading would
// wait until the holder lets go (by default 45 s). The console must not wait.
TEST_F(ScreenFileOpen, AFileThatWouldMakeTheOpenWaitIsNotRead) {
    files({"leased.scn"});
    const int holder = ::open("leased.scn", O_RDWR);
    ASSERT_GE(holder, 0);
    if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
        ::close(holder);
        GTEST_SKIP() << "leases are not available here";
    }
    // The holder is told of the open by SIGIO, which would end the test.
    struct sigaction ignore{}, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &old);
    EXPECT_FALSE(read_screen_file("leased.scn").has_value());
    ::fcntl(holder, F_SETLEASE, F_UNLCK);
    ::close(holder);
    ::sigaction(SIGIO, &old, nullptr);
    EXPECT_EQ(read_screen_file("leased.scn").value_or("none"), "leased.scn");
}

struct case_search {
    const char* name;
    std::vector<std::string> present;  // "here/..." is the current directory
    const char* asked;
    const char* read;  // the file read, or null for none
};

// The current directory first, then the search directories in their order;
// a name with a '/' only as the path it is, and a file that is here but
// cannot be read is not passed over for one elsewhere.
TEST_F(ScreenFileOpen, APlainNameNotHereIsLookedForInTheSearchDirectoriesInTurn) {
    const case_search cases[] = {
        {"here_first", {"dash_d.scn", "user/dash_d.scn", "inst/dash_d.scn"}, "dash_d.scn", "dash_d.scn"},
        {"user_before_installed", {"user/dash_d.scn", "inst/dash_d.scn"}, "dash_d.scn", "user/dash_d.scn"},
        {"installed_last", {"inst/fault_e.scn"}, "fault_e.scn", "inst/fault_e.scn"},
        {"case_folded_here_first", {"DASH_D.SCN", "user/dash_d.scn"}, "dash_d.scn", "DASH_D.SCN"},
        {"case_folded_in_a_search_dir", {"inst/TMS_TUNE.SCN"}, "tms_tune.scn", "inst/TMS_TUNE.SCN"},
        {"nowhere", {"user/other.scn"}, "dash_d.scn", nullptr},
        {"a_path_is_not_searched", {"inst/sub/x.scn"}, "sub/x.scn", nullptr},
        {"a_dot_path_is_not_searched", {"inst/x.scn"}, "./x.scn", nullptr},
        {"up_and_over_is_not_searched", {"inst/x.scn"}, "../inst/x.scn", nullptr},
        {"empty_name", {"inst/x.scn"}, "", nullptr},
    };
    const std::string here = fs::current_path().string();
    const std::vector<std::string> dirs = {here + "/user", here + "/missing", here + "/inst/"};
    for (const case_search& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        files(c.present);
        const std::optional<std::string> text = read_screen_file(c.asked, dirs);
        if (c.read) {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, c.read);
        } else {
            EXPECT_FALSE(text.has_value()) << *text;
        }
    }
}

TEST_F(ScreenFileOpen, AFileHereThatCannotBeReadIsNotPassedOver) {
    files({"inst/dash_d.scn", "inst/fifo.scn"});
    fs::create_directory("dash_d.scn");
    ASSERT_EQ(::mkfifo("fifo.scn", 0600), 0);
    const std::vector<std::string> dirs = {(fs::current_path() / "inst").string()};
    EXPECT_FALSE(read_screen_file("dash_d.scn", dirs).has_value());
    EXPECT_FALSE(read_screen_file("fifo.scn", dirs).has_value());
}

TEST_F(ScreenFileOpen, ALargeFileIsCutAtOneMebibyte) {
    std::ofstream("big.scn", std::ios::binary) << std::string((1 << 20) + 100, 'z');
    EXPECT_EQ(read_screen_file("big.scn").value_or("").size(), 1u << 20);
}

}  // namespace
}  // namespace dorvan
