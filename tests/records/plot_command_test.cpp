// The picture of a log drawn by the real gnuplot.
#include "records/plot_command.h"
#include "support/temp_dir.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dorvan::records {
namespace {

namespace fs = std::filesystem;

bool have_gnuplot() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/gnuplot").c_str(), X_OK) == 0) return true;
    return false;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char log_text[] =
    "time,\"Battery (V) [H,0100,A,0]\",\"Brake pedal [H,0104,B,1]\",\"Controller state [H,0108,P,0]\"\r\n"
    "2026-12-24T21:04:05.123+01:00,13.99,1,Drive\r\n"
    "2026-12-24T21:04:05.373+01:00,,0,Neut\r\n"
    "2026-12-24T21:04:05.623+01:00,14.05,,Park\r\n"
    "2026-12-24T21:04:05.873+01:00,14.11,1,\r\n";

class PlotCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_gnuplot()) {
            if (std::getenv("CI") != nullptr) FAIL() << "gnuplot is missing (.ci/run installs gnuplot-nox)";
            GTEST_SKIP() << "gnuplot is not installed";
        }
        std::string pattern = testing::temp_root() + "/dorvan_plot_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "tmp");
        const char* old = std::getenv("TMPDIR");
        had_tmpdir_ = old != nullptr;
        if (had_tmpdir_) old_tmpdir_ = old;
        ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        std::ofstream(dir_ / "log.csv", std::ios::binary) << log_text;
    }
    void TearDown() override {
        if (dir_.empty()) return;
        if (had_tmpdir_) {
            ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(dir_);
    }
    bool workspace_gone() const { return fs::is_empty(dir_ / "tmp"); }

    fs::path dir_;
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

TEST_F(PlotCommand, DrawsAnSvgWithEveryField) {
    std::string error;
    ASSERT_TRUE(plot_value_log((dir_ / "log.csv").string(), (dir_ / "log.svg").string(), error)) << error;
    const std::string svg = slurp(dir_ / "log.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    for (const char* text : {"Battery (V)", "Brake pedal", "Controller state", "Drive", "Park", "[H,0108,P,0]",
                             "log.csv: 4 sweeps, 2026-12-24 21:04:05 to 21:04:05"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    EXPECT_TRUE(workspace_gone());
}

TEST_F(PlotCommand, DrawsAPng) {
    std::string error;
    ASSERT_TRUE(plot_value_log((dir_ / "log.csv").string(), (dir_ / "log.png").string(), error)) << error;
    const std::string png = slurp(dir_ / "log.png");
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(workspace_gone());
}

TEST_F(PlotCommand, FailuresLeaveTheOutputAlone) {
    std::ofstream(dir_ / "old.svg") << "old picture";
    std::ofstream(dir_ / "bad.csv") << "time,x\r\nnow,1\r\n";
    std::ofstream(dir_ / "empty.csv") << "time,\"V [H,0100,A,0]\"\r\n";
    const struct {
        std::string log, picture, error;
    } cases[] = {
        {(dir_ / "log.csv").string(), (dir_ / "old.pdf").string(), "the picture's name must end in .svg or .png: "},
        {(dir_ / "missing.csv").string(), (dir_ / "old.svg").string(), "missing.csv: No such file or directory"},
        {(dir_ / "bad.csv").string(), (dir_ / "old.svg").string(), "bad.csv: row 1: not a time: \"now\""},
        {(dir_ / "empty.csv").string(), (dir_ / "old.svg").string(), "empty.csv: no rows to draw"},
        {dir_.string(), (dir_ / "old.svg").string(), ": not a regular file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(plot_value_log(c.log, c.picture, error)) << c.log;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(slurp(dir_ / "old.svg"), "old picture");
    }
    EXPECT_TRUE(workspace_gone());
}

TEST_F(PlotCommand, WithoutGnuplotSaysWhatToInstall) {
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("PATH", (dir_ / "nowhere").c_str(), 1);
    std::string error;
    const bool drawn = plot_value_log((dir_ / "log.csv").string(), (dir_ / "log.svg").string(), error);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(error, "gnuplot is not installed (Debian package gnuplot-nox)");
    EXPECT_FALSE(fs::exists(dir_ / "log.svg"));
    EXPECT_TRUE(workspace_gone());
}

}  // namespace
}  // namespace dorvan::records
