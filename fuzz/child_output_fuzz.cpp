// What gnuplot wrote to its messages file, read back as the plot does:
// bounded, then trimmed to its first lines for the operator.
//  - the read takes exactly the file's first `limit` bytes;
//  - the trimmed text is at most `count` lines, joined by LF, each one of
//    the file's lines that holds more than blanks, in order, with no
//    control byte left raw (an escape sequence gnuplot quoted from a log
//    never reaches the terminal) and nothing of it lost but what
//    shown_bytes writes as \xNN.
//
// Input: byte 0 the bound (in 64-byte steps, 0: none), byte 1 the lines
// kept (0-7); the rest the file.
#include <cstdint>
#include <string>
#include <vector>

#include "records/child_output.h"
#include "text/shown_bytes.h"

#include "fuzz_check.h"
#include "fuzz_files.h"

using namespace dorvan;

namespace {

const std::string& messages_path() {
    static const std::string path = fuzz_file_dir("dorvan-child-output-fuzz").file("messages");
    return path;
}


std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string_view line : file_lines(text)) lines.emplace_back(line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t limit = data[0] == 0 ? SIZE_MAX : size_t{data[0]} * 64;
    const int count = data[1] % 8;
    const std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
    write_whole_file(messages_path(), data + 2, size - 2);

    std::string said = "left from before";
    check(read_child_file(messages_path(), said, limit), "a file that is there was not read");
    check(said == file.substr(0, limit), "the read is not the file's first bytes up to the bound");

    const std::string shown = first_lines(said, count);
    std::vector<std::string> want;
    for (const std::string& line : split(said))
        if (static_cast<int>(want.size()) < count && line.find_first_not_of(' ') != std::string::npos)
            want.push_back(shown_bytes(line));
    if (want.empty()) {
        check(shown.empty(), "lines shown where the file has none to show");
        return 0;
    }
    const std::vector<std::string> got = split(shown);
    check(got == want, "the lines shown are not the file's first lines with more than blanks");
    for (const std::string& line : got) check(printable_message(line), "a raw control byte in a line shown");
    return 0;
}
