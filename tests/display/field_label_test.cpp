#include "display/field_label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

TEST(FieldLabels, TextLeftOfEachMarkerOnItsRow) {
    const screen_definition def = parse_screen(
        " Battery        (V)  [H,0100,A,0]       Controller state    [H,0108,P,0]\n"
        "[H,0104,B,0] [H,0104,B,1]   Word\t0 [X,0,R,0]\n"
        " Status   [H,0102,A,0]  Status [H,0104,U,4]   Status (2) [H,0104,U,5]  Status[H,0104,U,6]\n"
        "Status: ####\n");
    // The second Status takes (2) first, so the literal Status (2) becomes Status (2) (2) and the
    // last Status moves on to (3).
    const std::vector<std::string> expected = {
        "Battery (V)", "Controller state",
        "field 3",     "field 4",  "Word 0",
        "Status",      "Status (2)", "Status (2) (2)", "Status (3)",
    };
    EXPECT_EQ(field_labels(def), expected);
}

// Copies of one label are numbered on from the last number given, and a
// number another field holds as its own label is passed over.
TEST(FieldLabels, CopiesOfALabelAreNumberedOnPastTheNumbersTaken) {
    std::string rows = "x (3) [H,0100,A,0]\n";
    for (int r = 0; r < 19; ++r) rows += "x [H,0100,A,0]\n";
    std::vector<std::string> expected = {"x (3)", "x", "x (2)"};
    for (int n = 4; n <= 20; ++n) expected.push_back("x (" + std::to_string(n) + ")");
    EXPECT_EQ(field_labels(parse_screen(rows)), expected);
}

// An unclosed marker ends where its scan ended: its values are not the next
// label, and the next label keeps its first letter.
TEST(FieldLabels, AMarkerWithoutCloseBracketEndsWhereItsScanEnded) {
    struct label_case {
        const char* row;
        std::vector<std::string> labels;
    };
    const label_case cases[] = {
        {"A [H,1,A,0 B [H,2,A,0]\n", {"A", "B"}},
        {" [H,0100,A,0 Battery  [H,0102,A,0]\n", {"", "Battery"}},
        {"x [H,1 y [H,2,A,0]\n", {"x", "y"}},
        {"x [H y [H,2,A,0]\n", {"x", "y"}},
    };
    for (const label_case& c : cases) {
        EXPECT_EQ(item_labels(parse_screen(c.row)), c.labels) << c.row;
    }
}

TEST(FieldLabels, CodePage437IsShownAndControlBytesAreBlanks) {
    const screen_definition def = parse_screen("Temp \xF8" "C\x1b\x07 hot  [H,1,A,0]\n");
    EXPECT_EQ(item_labels(def), std::vector<std::string>{"Temp \u00B0C hot"});
}

TEST(FieldLabels, AUnitIsALastGroupInParenthesesWithALetter) {
    const std::pair<const char*, label_parts> cases[] = {
        {"Battery (V)", {"Battery", "V"}},
        {"Oil temp (deg C)", {"Oil temp", "deg C"}},
        {"Humidity(%RH)", {"Humidity", "%RH"}},
        {"Status (2)", {"Status (2)", ""}},
        {"(V)", {"", "V"}},
        {"Lamp", {"Lamp", ""}},
        {"a (b) c", {"a (b) c", ""}},
        {"", {"", ""}},
    };
    for (const auto& [label, parts] : cases) {
        const label_parts got = split_unit(label);
        EXPECT_EQ(got.name, parts.name) << label;
        EXPECT_EQ(got.unit, parts.unit) << label;
    }
}

}  // namespace
}  // namespace dorvan
