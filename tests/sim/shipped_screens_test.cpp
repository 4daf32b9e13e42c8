// The shipped screen files: each fits the 80x25 console with its diagnostic
// area above the menu, every marker is well formed and has its field to
// itself, and every value it names exists in the simulated PCU.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display/screen_layout.h"
#include "sim/pcu_animation.h"

namespace dorvan {
namespace {

namespace fs = std::filesystem;

constexpr int last_file_row = 20;      // three diagnostic rows, then row 24's menu
constexpr int max_items = 57;

// One parsed item such as [H,0104,U,0]. row and col count from 1, and col is that of the opening
// bracket.
struct marker {
    int row, col;
    char loc, format;
    unsigned address;
    int bitpos;
};

struct screen {
    std::string name;
    std::string text;
    std::vector<std::string> lines;
    std::vector<marker> markers;
};

// Reads in binary, so no text mode can hide a CR from the checks. The text is kept whole beside
// the lines because getline drops the line ends, and only the text shows whether the last line had
// one. A file that cannot be opened gives an empty text, which check() refuses.
screen load(const fs::path& path) {
    screen s;
    s.name = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    s.text = all.str();
    std::istringstream lines(s.text);
    for (std::string line; std::getline(lines, line);) s.lines.push_back(line);
    return s;
}

std::vector<screen> shipped() {
    std::vector<screen> out;
    // The iterator's order is unspecified, so the tests look screens up by name.
    for (const auto& entry : fs::directory_iterator(DORVAN_SCREENS_DIR))
        if (entry.path().extension() == ".scn") out.push_back(load(entry.path()));
    return out;
}

bool has(const std::vector<screen>& all, const std::string& name) {
    for (const screen& s : all)
        if (s.name == name) return true;
    return false;
}

// Checks one file and collects its markers.
void check(screen& s) {
    SCOPED_TRACE(s.name);
    // A failed ASSERT leaves only check(), so the caller goes on with the next screen. Here it
    // also keeps back() off an empty string.
    ASSERT_FALSE(s.text.empty());
    EXPECT_EQ(s.text.back(), '\n') << "the last line ends with a line end";
    EXPECT_EQ(s.text.find('\r'), std::string::npos) << "plain LF line ends";
    EXPECT_EQ(s.text.find('\t'), std::string::npos) << "a tab would move the text on the screen";
    EXPECT_EQ(s.text.find('\x1a'), std::string::npos);
    EXPECT_LE(static_cast<int>(s.lines.size()), last_file_row);

    int slots = 0;
    // True for names that begin with "fault", such as fault_d.scn: rfind from position 0 tries no
    // later place.
    const bool fault_screen = s.name.rfind("fault", 0) == 0;
    for (size_t r = 0; r < s.lines.size(); ++r) {
        const std::string& line = s.lines[r];
        const int row = static_cast<int>(r) + 1;
        EXPECT_LT(line.size(), 80u) << "row " << row;
        // A byte of 0x80 or more fails with either kind of char: signed it is negative, unsigned
        // it is past 0x7e.
        for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "row " << row << ": plain ASCII";

        if (const size_t hash = line.find("####"); hash != std::string::npos) {
            ++slots;
            // hash counts from 0, so hash + slot_width is the slot's last column counted from 1.
            EXPECT_LE(static_cast<int>(hash) + slot_width, 80) << "row " << row << ": the slot's blank fits";
            EXPECT_EQ(line.find_first_not_of(' ', hash + 4), std::string::npos)
                << "row " << row << ": nothing after the slot";
            EXPECT_EQ(line.find('['), std::string::npos) << "row " << row;
        }

        for (size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1)) {
            marker m{row, static_cast<int>(at) + 1, 0, 0, 0, 0};
            int used = 0;
            // %n stores the number of characters read and is not counted in the result. For
            // [H,0104,U,0] got is 4 and used is 11, the offset of the closing bracket. A fifth
            // address digit stops the scan with got at 2.
            const int got =
                std::sscanf(line.c_str() + at, "[%c,%4x,%c,%d%n", &m.loc, &m.address, &m.format, &m.bitpos, &used);
            ASSERT_EQ(got, 4) << "row " << row << " col " << m.col << ": a whole marker";
            ASSERT_LT(at + used, line.size());
            EXPECT_EQ(line[at + used], ']') << "row " << row << " col " << m.col;
            const size_t end = at + used + 1;
            EXPECT_LE(m.col + field_blank_width - 1, 80) << "row " << row << " col " << m.col;
            // The twelve characters of [H,0104,U,0] leave one column to check; with a two-digit
            // bit position the marker fills all 13.
            for (size_t c = end; c < at + field_blank_width && c < line.size(); ++c)
                EXPECT_EQ(line[c], ' ') << "row " << row << " col " << m.col << ": the field's 13 columns are free";

            EXPECT_NE(std::string("HTX").find(m.loc), std::string::npos) << "row " << row << " col " << m.col;
            EXPECT_NE(std::string("ABCFKPRU").find(m.format), std::string::npos) << "row " << row;
            EXPECT_GE(m.bitpos, 0);
            EXPECT_LE(m.bitpos, 15);
            if (m.loc == 'H') {
                EXPECT_TRUE(hc11_mapped(uint16_t(m.address))) << std::hex << m.address;
            }
            if (m.loc == 'T') {
                EXPECT_TRUE(tms_mapped(uint16_t(m.address))) << std::hex << m.address;
            }
            if (m.loc == 'X') {
                EXPECT_TRUE(fault_screen) << "fault words are read on the fault screen only";
                EXPECT_LE(m.address, 3u);
            }
            s.markers.push_back(m);
            at = end - 1;
        }
    }
    // slots counts rows, not occurrences: a second slot on the same row has already failed the
    // check for text after the first.
    EXPECT_EQ(slots, 1) << "one error-message slot";
    EXPECT_GT(s.markers.size(), 0u);
    EXPECT_LE(static_cast<int>(s.markers.size()), max_items);
}

TEST(ShippedScreens, FitTheConsoleAndTheSimulatedPcu) {
    std::vector<screen> all = shipped();
    for (const char* name : {"dash_d.scn", "fault_d.scn", "dash_e.scn", "fault_e.scn"})
        EXPECT_TRUE(has(all, name)) << name;
    EXPECT_GE(all.size(), 5u) << "at least one custom screen besides the four";

    // Pooled over all screens, so together they must use every letter. A set iterates in ascending
    // order, hence the sorted strings below; an unused letter fails them just as an unknown one
    // does.
    std::set<char> formats, locations;
    for (screen& s : all) {
        check(s);
        for (const marker& m : s.markers) {
            formats.insert(m.format);
            locations.insert(m.loc);
        }
    }
    EXPECT_EQ(std::string(formats.begin(), formats.end()), "ABCFKPRU");
    EXPECT_EQ(std::string(locations.begin(), locations.end()), "HTX");
}

TEST(ShippedScreens, RevisionsShowTheirLetterAndDiffer) {
    std::vector<screen> all = shipped();
    for (const char* base : {"dash", "fault"}) {
        // A missing file leaves its text empty, and the search for its revision then fails.
        std::string d, e;
        for (const screen& s : all) {
            if (s.name == std::string(base) + "_d.scn") d = s.text;
            if (s.name == std::string(base) + "_e.scn") e = s.text;
        }
        EXPECT_NE(d.find("Rev. D"), std::string::npos) << base;
        EXPECT_NE(e.find("Rev. E"), std::string::npos) << base;
        // Two equal texts that each held both letters would pass the searches above.
        EXPECT_NE(d, e) << base;
    }
}

}  // namespace
}  // namespace dorvan
