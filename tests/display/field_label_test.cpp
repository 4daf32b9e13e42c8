/*
 * Checks the names field_labels gives a parsed screen's fields: the text left of each marker, a
 * field number where there is none, and a suffix where a name repeats.
 */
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

TEST(FieldLabels, AMarkerWithoutCloseBracketEndsAfterItsOpening) {
    const screen_definition def = parse_screen("A [H,1,A,0 B [H,2,A,0]\n");
    const std::vector<std::string> expected = {"A", "H,1,A,0 B"};
    EXPECT_EQ(field_labels(def), expected);
}

}  // namespace
}  // namespace dorvan
