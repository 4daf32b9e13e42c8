/*
 * Reads real files through read_input_file and checks the text, the error message and the size
 * bound. Each test works in its own scratch_dir, whose destructor removes the files even when an
 * assertion returns early. The word passed with the path, such as "trace", reappears in the
 * messages, so these are compared in full. A failed read must also leave the text empty.
 */
#include "sim/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace dorvan::sim {
namespace {

// A private directory, removed with what is in it.
class scratch_dir {
public:
    scratch_dir() {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char templ[] = "/tmp/dorvan-input-file-XXXXXX";
        if (!::mkdtemp(templ)) throw std::runtime_error("cannot make a directory");
        path_ = templ;
    }
    ~scratch_dir() {
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal, which would end the
        // program from inside a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(InputFile, ReadsARegularFileWhole) {
    scratch_dir dir;
    const std::string path = dir.file("values.txt");
    // The length 20 is given so that the NUL and the tail are written too: 15 bytes up to the
    // newline, 1 NUL, 4 of "tail". A reader that stopped at the NUL would return 15.
    std::ofstream(path, std::ios::binary) << std::string("hc11 0104=00ff\n\0tail", 20);
    std::string text, error;
    ASSERT_TRUE(read_input_file(path, "values file", 1000, text, error)) << error;
    EXPECT_EQ(text, std::string("hc11 0104=00ff\n\0tail", 20));
}

// Whatever is not a regular file is refused at once, without a read that
// could wait for a writer or never end.
TEST(InputFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    scratch_dir dir;
    const std::string fifo = dir.file("fifo");
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test here.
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
        // Filled beforehand, so the check for empty text shows that a refusal clears what the
        // caller had.
        std::string text = "stale", error;
        EXPECT_FALSE(read_input_file(c.path, "trace", max_replay_trace_bytes, text, error)) << c.path;
        EXPECT_EQ(error, c.says);
        EXPECT_TRUE(text.empty()) << c.path;
    }
}

TEST(InputFile, TakesUpToItsBoundAndNoMore) {
    scratch_dir dir;
    const std::string at_bound = dir.file("at"), beyond = dir.file("beyond");
    std::ofstream(at_bound, std::ios::binary) << std::string(1000, 'x');
    std::ofstream(beyond, std::ios::binary) << std::string(1001, 'x');
    std::string text, error;
    ASSERT_TRUE(read_input_file(at_bound, "trace", 1000, text, error)) << error;
    EXPECT_EQ(text.size(), 1000u);
    EXPECT_FALSE(read_input_file(beyond, "trace", 1000, text, error));
    EXPECT_EQ(error, "trace " + beyond + " is larger than 1000 bytes");
    // The text still held 1000 characters from the read above, so the refusal must have emptied
    // it.
    EXPECT_TRUE(text.empty());

    // A large file (sparse: no disk is used) is refused by its size.
    const std::string large = dir.file("large");
    std::ofstream(large).close();
    // Extends the empty file to one byte past the bound. The message gives this bound in MiB,
    // while the bound of 1000 is given in bytes.
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(max_replay_trace_bytes + 1)), 0);
    EXPECT_FALSE(read_input_file(large, "trace", max_replay_trace_bytes, text, error));
    EXPECT_EQ(error, "trace " + large + " is larger than 64 MiB");
}

}  // namespace
}  // namespace dorvan::sim
