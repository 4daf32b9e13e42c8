/*
 * Checks that a named file is read whole into a string or refused with an exact error text. Each
 * case builds its files in a temporary directory, calls read_named_file with a label and a size
 * bound, and compares the text and the error. The label opens the path's description in the
 * message, and a refusal must leave the text empty.
 */
#include "infile/whole_file.h"

#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace dorvan {

// As the simulator bounds a trace to replay.
constexpr std::size_t trace_bound = std::size_t{64} << 20;
namespace {

using testing::temp_dir;

TEST(WholeFile, ReadsARegularFileWhole) {
    temp_dir dir("dorvan-whole-file");
    const std::string path = dir.file("values.txt");
    // The length 20 counts 15 characters up to the newline, the NUL and "tail"; without it the
    // string would end at the NUL. The unnamed stream closes at the end of the statement, so the
    // data is written before the read.
    std::ofstream(path, std::ios::binary) << std::string("hc11 0104=00ff\n\0tail", 20);
    std::string text, error;
    ASSERT_TRUE(read_named_file(path, "values file", 1000, text, error)) << error;
    EXPECT_EQ(text, std::string("hc11 0104=00ff\n\0tail", 20));
}

// Whatever is not a regular file is refused at once, without a read that
// could wait for a writer or never end.
TEST(WholeFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    temp_dir dir("dorvan-whole-file");
    const std::string fifo = dir.file("fifo");
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {fifo, "trace " + fifo + " is not a regular file"},
        {"/dev/zero", "trace /dev/zero is not a regular file"},
        {"/dev/null", "trace /dev/null is not a regular file"},
        {dir.file(""), "trace " + dir.file("") + " is a directory"},
        {dir.file("missing"), "cannot open trace " + dir.file("missing") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that the check below proves a refusal clears it.
        std::string text = "stale", error;
        EXPECT_FALSE(read_named_file(c.path, "trace", trace_bound, text, error)) << c.path;
        EXPECT_EQ(error, c.says);
        EXPECT_TRUE(text.empty()) << c.path;
    }
}

TEST(WholeFile, TakesUpToItsBoundAndNoMore) {
    temp_dir dir("dorvan-whole-file");
    const std::string at_bound = dir.file("at"), beyond = dir.file("beyond");
    std::ofstream(at_bound, std::ios::binary) << std::string(1000, 'x');
    std::ofstream(beyond, std::ios::binary) << std::string(1001, 'x');
    std::string text, error;
    ASSERT_TRUE(read_named_file(at_bound, "trace", 1000, text, error)) << error;
    EXPECT_EQ(text.size(), 1000u);
    EXPECT_FALSE(read_named_file(beyond, "trace", 1000, text, error));
    EXPECT_EQ(error, "trace " + beyond + " is larger than 1000 bytes");
    // The successful read left 1000 characters here, so empty means the refusal cleared them.
    EXPECT_TRUE(text.empty());

    // A large file (sparse: no disk is used) is refused by its size.
    const std::string large = dir.file("large");
    // truncate does not create a file, so it must exist first.
    std::ofstream(large).close();
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(trace_bound + 1)), 0);
    EXPECT_FALSE(read_named_file(large, "trace", trace_bound, text, error));
    // A bound of 67108864 bytes is reported in MiB, while 1000 above is reported in bytes.
    EXPECT_EQ(error, "trace " + large + " is larger than 64 MiB");
}

}  // namespace
}  // namespace dorvan
