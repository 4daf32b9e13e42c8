/*
 * Checks how one item given as text becomes a location, address, format and bit, and which texts
 * are refused with what message. Values left out are carried from the item before, so the accepted
 * texts run as a sequence through one marker_values. The same texts are then put through the
 * screen file reader to show that both readers agree. The last test takes items from a parsed
 * screen and checks the label each one gets from its row.
 */
#include "script/read_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_formats.h"
#include "display/screen_file.h"

namespace dorvan {
namespace {

// The text and the four values expected from it, after carrying.
struct item_case {
    const char* text;
    char loc;
    uint16_t address;
    char format;
    uint16_t bitpos;
};

// Items in sequence: what one leaves out comes from the one before.
TEST(ReadItem, AcceptsMarkersWithoutBracketsCarryingLeftOutValues) {
    const item_case cases[] = {
        {"H,0100", 'H', 0x0100, 'R', 0},        // the first item's defaults
        {"H,0100,A,0", 'H', 0x0100, 'A', 0},
        {"H,0104,B,3", 'H', 0x0104, 'B', 3},
        {"H,0106", 'H', 0x0106, 'B', 3},        // format and bit carried
        {"H,0106,F", 'H', 0x0106, 'F', 3},      // bit carried
        {"T,12,K,0", 'T', 0x0012, 'K', 0},      // fewer digits
        {"T,00fF,K,0", 'T', 0x00FF, 'K', 0},    // either case
        {"X,3,R,0", 'X', 3, 'R', 0},
        {"X,1,B,15", 'X', 1, 'B', 15},
        {"[H,0108,P,0]", 'H', 0x0108, 'P', 0},  // pasted from a screen file
        {"H, 10E,U,+4", 'H', 0x010E, 'U', 4},   // as scanf takes a marker
    };
    // Declared outside the loop because each accepted item updates it: H,0106 gets B and 3 only
    // because H,0104,B,3 came just before. Moving or removing a row can change what later rows
    // expect.
    marker_values carried = first_item_defaults;
    for (const item_case& c : cases) {
        read_item item;
        std::string error;
        ASSERT_TRUE(parse_read_item(c.text, carried, item, error)) << c.text << ": " << error;
        EXPECT_EQ(item.item.loc, c.loc) << c.text;
        EXPECT_EQ(item.item.address, c.address) << c.text;
        EXPECT_EQ(item.item.disp_format, c.format) << c.text;
        EXPECT_EQ(item.item.bitpos, c.bitpos) << c.text;
        EXPECT_FALSE(item.from_screen);
        EXPECT_EQ(item.label, "");
    }
}

struct refused_case {
    const char* text;
    std::string reason;
};

// Built from the same list of formats the program uses, so a new display format does not break the
// expected text.
const std::string format_reason = "the format must be one of " + display_format_list(", ");

TEST(ReadItem, RefusesWhatIsNotAWholeSoundItem) {
    const refused_case cases[] = {
        {"", "not a location, an address"},
        {"H", "not a location, an address"},
        {"H,", "not a location, an address"},
        {"H,zz", "not a location, an address"},
        {"H,0100,", "not a location, an address"},
        {"H,0100,A,", "not a location, an address"},
        {"H,0100,A,0]", "not a location, an address"},   // one bracket only
        {"H,0100,A,0 ", "not a location, an address"},   // something after the bit
        {"H,01000,A,0", "not a location, an address"},   // five digits
        {"H0100", "not a location, an address"},
        {"h,0100,A,0", "the location must be H, T or X"},
        {"E,0100,A,0", "the location must be H, T or X"},
        {"H,0100,a,0", format_reason},
        {"H,0100,Z", format_reason},
        {"H,0100,B,16", "the bit must be 0 to 15"},
        {"H,0100,B,-1", "the bit must be 0 to 15"},
        {"X,4,R,0", "a fault word is 0 to 3"},
    };
    for (const refused_case& c : cases) {
        // Fresh for each case, so a refused text cannot affect the next one and the order of the
        // rows does not matter.
        marker_values carried = first_item_defaults;
        read_item item;
        std::string error;
        EXPECT_FALSE(parse_read_item(c.text, carried, item, error)) << c.text;
        // rfind with position 0 matches only at the start, so the message must begin with the
        // quoted item and the reason but may go on after them. The text in refused_case is thus a
        // prefix, not the whole reason.
        EXPECT_EQ(error.rfind("bad item '" + std::string(c.text) + "': " + c.reason, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// An item on the command line reads the same four values as the same text
// as a marker of a screen file, carried values included.
TEST(ReadItem, AgreesWithTheScreenFileReader) {
    // The expected values come from the other reader and are not written here, so odd spellings
    // such as -1 or +3 need only give the same result in both. X,3 after X,2,B,15 covers carrying.
    const std::vector<std::string> items = {"H,0100,A,0", "H,0102",   "T,0012,K", "T,20,P,1", "X,2,B,15",
                                            "X,3",        "H,0104,U", "H,FFFF,C", "H,-1,A,+3", "T, 7,F,02"};
    std::string file;
    for (const std::string& text : items) file += "Label [" + text + "]\n";
    // The screen file's first marker starts from zero values; give it all four.
    const screen_definition def = parse_screen(file);
    // Both lists are walked by one index below, so a marker the screen reader skipped must end the
    // test here.
    ASSERT_EQ(def.items.size(), items.size());

    marker_values carried = first_item_defaults;
    for (std::size_t i = 0; i < items.size(); ++i) {
        read_item item;
        std::string error;
        ASSERT_TRUE(parse_read_item(items[i], carried, item, error)) << items[i] << ": " << error;
        EXPECT_EQ(item.item.loc, def.items[i].loc) << items[i];
        EXPECT_EQ(item.item.address, def.items[i].address) << items[i];
        EXPECT_EQ(item.item.disp_format, def.items[i].disp_format) << items[i];
        EXPECT_EQ(item.item.bitpos, def.items[i].bitpos) << items[i];
    }
}

// A marker at the start of a row, or after blanks and a tab only, has an empty label. Text after a
// row's last marker belongs to no item and does not pass to the next row. The marker without a
// closing bracket still counts, so the text behind it, then more, labels the marker that follows.
TEST(ScreenItems, LabelIsTheRowTextBetweenTheMarkerBeforeAndThisOne) {
    const screen_definition def = parse_screen(
        "Analog in 1    [H,0100,A,0]     Switch 3      [H,0104,B,3]\n"
        "[T,0012,K,0] right after the row start\n"
        "  no closing [H,0106,B,1   then more [H,0108,P,0]\n"
        "   \t[X,0,R,0]\n"
        "Status: ####\n");
    const std::vector<read_item> items = screen_items(def);
    // Must be fatal: the loop indexes labels and def.items by the position in items.
    ASSERT_EQ(items.size(), 6u);
    const char* labels[] = {"Analog in 1", "Switch 3", "", "no closing", "then more", ""};  // as field_labels
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(items[i].from_screen);
        EXPECT_EQ(items[i].label, labels[i]) << "item " << i;
        EXPECT_EQ(items[i].item.loc, def.items[i].loc);
        EXPECT_EQ(items[i].item.address, def.items[i].address);
        EXPECT_EQ(items[i].item.disp_format, def.items[i].disp_format);
        EXPECT_EQ(items[i].item.bitpos, def.items[i].bitpos);
    }
}

}  // namespace
}  // namespace dorvan
