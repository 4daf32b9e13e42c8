#include "shell/screen_limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/format_data.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace dorvan {
namespace {

std::string testing_read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class kept_messages final : public link_messages {
public:
    void display_err_msg(const char* msg) override { texts.emplace_back(msg); }
    std::vector<std::string> texts;
};

// A screen of a battery field (A), a bit (B) and a field without a rule,
// with its limits file beside it.
class ScreenLimits : public ::testing::Test {
protected:
    void SetUp() override {
        def = parse_screen(" Battery (V) [H,0100,A,0]  Kickdown [H,0104,B,2]\n Free [H,0110,R,0]\n####\n");
        std::ofstream(dir.file("dash.limits")) << "H,0100,A,0 11.5..14.8 warn 12.4..14.6\nH,0104,B,2 ON\n";
        std::vector<std::string> problems;
        ASSERT_TRUE(load_screen_limits(lim, dir.file("dash.scn"), def, problems));
        con.set_text_position(def.items[0].scn.row, 1);
        con.print(def.rows[0]);
        con.print(def.rows[1]);
    }

    // Item k polled with `data`: printed as the command loop prints it.
    void poll(int k, uint16_t data, bool fresh = true) {
        data_item& item = def.items[k];
        if (fresh) item.data = data;
        format_data(item);
        con.set_text_position(item.scn.row, item.scn.col);
        con.print(item.disp_str);
        show_limits(lim, con, messages, item, k, fresh);
    }
    cell_look look_at(int k, int offset) const {
        return con.screen().look(def.items[k].scn.row, def.items[k].scn.col + offset);
    }
    std::string text_at(int k, int len) const {
        return con.screen().text_at(def.items[k].scn.row, def.items[k].scn.col, len);
    }

    testing::temp_dir dir{"dorvan-screen-limits"};
    testing::scripted_terminal term;
    console con{term};
    screen_definition def;
    screen_limits lim;
    kept_messages messages;
};

TEST_F(ScreenLimits, AValueOutsideIsReversedAndMarkedAndSaidOnceThenGoesBack) {
    poll(0, 230);  // 13.75 V: inside, nothing drawn
    EXPECT_EQ(look_at(0, 0), cell_look::plain);
    EXPECT_EQ(text_at(0, 13), "[ 13.75]A,0] ");  // the marker's rest, as before: the layout unchanged
    EXPECT_TRUE(messages.texts.empty());

    poll(0, 250);  // 14.95 V: high
    for (int c = 0; c < 8; ++c) EXPECT_EQ(look_at(0, c), cell_look::reverse) << c;
    EXPECT_EQ(look_at(0, 8), cell_look::plain);
    EXPECT_EQ(text_at(0, 9), "[ 14.95]>");
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Battery (V) 14.95: high, limits 11.5..14.8 warn 12.4..14.6");

    poll(0, 251);  // still high: no second message
    EXPECT_EQ(messages.texts.size(), 1u);

    poll(0, 0, false);  // a failed read of 15.01 V kept: no verdict, the look and the mark go
    EXPECT_EQ(look_at(0, 0), cell_look::plain);
    EXPECT_EQ(text_at(0, 9), "[ 15.01]A");
    EXPECT_EQ(messages.texts.size(), 1u);

    poll(0, 250);
    poll(0, 245);  // 14.65 V: inside the band, above the warning band
    for (int c = 0; c < 8; ++c) EXPECT_EQ(look_at(0, c), cell_look::underline) << c;
    EXPECT_EQ(text_at(0, 9), "[ 14.65]A");  // the cell under the mark is back
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[1], "Battery (V) 14.65: back within limits 11.5..14.8 warn 12.4..14.6");

    poll(0, 230);
    EXPECT_EQ(look_at(0, 0), cell_look::plain);
}

TEST_F(ScreenLimits, ABitNotAsExpectedIsMarkedAfterTheFieldBlanksBracket) {
    con.set_text_position(def.items[1].scn.row, def.items[1].scn.col);
    con.print("[    ]       ");  // the field blank
    poll(1, 0x0000);  // kickdown OFF, ON expected
    EXPECT_EQ(text_at(1, 7), "[OFF ]!");
    for (int c = 0; c < 4; ++c) EXPECT_EQ(look_at(1, c), cell_look::reverse) << c;
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Kickdown OFF: not expected, limits ON");
    poll(1, 0x0004);
    EXPECT_EQ(text_at(1, 7), "[ON  ] ");
    EXPECT_EQ(look_at(1, 0), cell_look::plain);
}

TEST_F(ScreenLimits, AFieldWithoutARuleAndAScreenWithoutLimitsDrawNothing) {
    poll(2, 0x7FFF);
    EXPECT_EQ(look_at(2, 0), cell_look::plain);
    EXPECT_EQ(text_at(2, 9), "[032767]R");
    screen_limits none;
    std::vector<std::string> problems;
    ASSERT_TRUE(load_screen_limits(none, dir.file("other.scn"), def, problems));
    EXPECT_FALSE(none.file.has_value());
    data_item& item = def.items[0];
    item.data = 250;
    format_data(item);
    show_limits(none, con, messages, item, 0, true);
    EXPECT_TRUE(messages.texts.empty());
}

}  // namespace
}  // namespace dorvan

#include <filesystem>

#include "records/log_file.h"
#include "shell/screen_records.h"

namespace dorvan {
namespace {

// The console's value log, with limits: the sweep's items outside their
// limits in the last column.
TEST_F(ScreenLimits, TheConsolesLogNamesTheItemsOutsideInItsLastColumn) {
    std::string error;
    std::optional<log_directory> logs = log_directory::open(dir.path().string(), error);
    ASSERT_TRUE(logs) << error;
    screen_records rec;
    rec.log_dir = &*logs;
    start_screen_log(rec, "dash.scn", def, messages, true);
    ASSERT_TRUE(rec.log) << (messages.texts.empty() ? "" : messages.texts[0]);
    item_table items;
    apply_items(def, items);
    items.di[0].data = 250;  // 14.95 V: high
    items.di[1].data = 0;    // kickdown OFF, ON expected
    items.di[2].data = 5;
    for (int k = 0; k < 3; ++k) note_read(rec, items.di[k], k, true);
    end_sweep(rec, items, messages, lim);
    items.di[0].data = 230;
    items.di[1].data = 4;
    for (int k = 0; k < 3; ++k) note_read(rec, items.di[k], k, true);
    end_sweep(rec, items, messages, lim);
    rec.log.reset();
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".csv") text = testing_read(e.path());
    EXPECT_NE(text.find(",out of limits\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",14.95,0,5,Battery (V) high; Kickdown not expected\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",13.75,1,5,\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace dorvan
