/*
 * Turns setting text into pinned memory values and checks both the result and the message given on
 * failure. parse_value_setting takes one line, parse_value_text adds comments, blank lines and
 * line numbers, and read_value_file adds the file and its name.
 */
#include "sim/pcu_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/temp_dir.h"

namespace dorvan {
namespace {

// Numbers are hexadecimal with or without 0x, so tms 0x12 is address 18 in decimal. Upper case,
// extra spaces, a trailing comment and a trailing CR are accepted.
TEST(PcuValues, ParsesSettings) {
    const struct {
        const char* text;
        memory_space space;
        uint16_t address, value;
    } cases[] = {
        {"hc11 0104=00ff", memory_space::hc11, 0x0104, 0x00ff},
        {"tms 0012=0200", memory_space::tms, 0x0012, 0x0200},
        {"fword 1=8000", memory_space::fword, 1, 0x8000},
        {"  HC11  104 = FF  ", memory_space::hc11, 0x0104, 0x00ff},
        {"tms 0x12=0x200  # comment", memory_space::tms, 0x0012, 0x0200},
        {"fword 3=ffff\r", memory_space::fword, 3, 0xffff},
    };
    for (const auto& c : cases) {
        value_setting v;
        std::string error;
        ASSERT_TRUE(parse_value_setting(c.text, v, error)) << c.text << ": " << error;
        EXPECT_EQ(v.space, c.space) << c.text;
        EXPECT_EQ(v.address, c.address) << c.text;
        EXPECT_EQ(v.value, c.value) << c.text;
    }
}

TEST(PcuValues, RejectsBadSettings) {
    // 10104 and 100ff have five digits and do not fit 16 bits, and fword 4 is past the last index,
    // 3.
    for (const char* text : {"", "ram 0104=00ff", "hc11 0104", "hc11 =00ff", "hc11 0104=", "hc11 10104=0",
                             "hc11 0104=100ff", "hc11 01g4=0", "fword 4=0001", "hc11 0104=00ff=1", "hc110104=00ff"}) {
        value_setting v;
        std::string error;
        EXPECT_FALSE(parse_value_setting(text, v, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(PcuValues, TextSkipsCommentsAndNamesTheBadLine) {
    std::vector<value_setting> out;
    std::string error;
    // Five lines give two settings; a CR before the newline and a last line without a newline are
    // both accepted.
    EXPECT_TRUE(parse_value_text("# pinned for the demo\n\nhc11 0104=00ff\r\n  # x\ntms 12=1", out, error)) << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].space, memory_space::tms);
    EXPECT_EQ(out[1].value, 1);

    out.clear();
    EXPECT_FALSE(parse_value_text("hc11 0104=00ff\n\nhc11 zz=1\n", out, error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

// A bad setting is quoted in its message with its control bytes escaped:
// an escape sequence in a values file never reaches the terminal.
TEST(PcuValues, ABadSettingIsQuotedWithItsControlBytesEscaped) {
    value_setting v;
    std::string error;
    EXPECT_FALSE(parse_value_setting("hc11 \x1b[2J=\x07", v, error));
    EXPECT_EQ(error, "bad address in 'hc11 \\x1b[2J=\\x07' (1 to 4 hexadecimal digits)");
}

TEST(PcuValues, ReadsAFileAndNamesAMissingOne) {
    testing::temp_dir dir("dorvan-pcu-values");
    const std::string path = dir.file("values.txt");
    std::ofstream(path) << "fword 2=0004\n";
    std::vector<value_setting> out;
    std::string error;
    ASSERT_TRUE(read_value_file(path, out, error)) << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].space, memory_space::fword);
    std::remove(path.c_str());

    // The same path was read a moment ago, so the failure comes from the file being gone.
    EXPECT_FALSE(read_value_file(path, out, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
}  // namespace dorvan
