#include "publish/sweep_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace dorvan {
namespace {

data_item item(char loc, uint16_t address, char format, uint16_t bit) {
    data_item d;
    d.loc = loc;
    d.address = address;
    d.disp_format = format;
    d.bitpos = bit;
    return d;
}

TEST(SweepMessage, ItemsInOrderWithAFailedReadWithoutValue) {
    const std::string battery = "Battery (V)";
    const std::string odd = "Temp \xF8" "C";  // a degree sign in code page 437
    std::vector<sweep_entry> items = {
        {item('H', 0x100, 'A', 0), true, 230, &battery, {}},
        {item('H', 0x104, 'B', 3), false, 8, &odd, {}},
        {item('T', 0x20, 'P', 0), true, 8, nullptr, {}},
    };
    const std::string screen = "dash_d.scn";
    const std::string text = sweep_message({2026, 12, 24, 21, 4, 5, 123, 60}, &screen, items);
    EXPECT_EQ(text,
              R"j({"time":"2026-12-24T21:04:05.123+01:00","screen":"dash_d.scn","items":[)j"
              R"j({"location":"H","address":"0100","format":"A","bit":0,"raw":230,"value":13.75,"label":"Battery (V)","result":"ok"},)j"
              R"j({"location":"H","address":"0104","format":"B","bit":3,"raw":null,"value":null,"label":"Temp °C","result":"failed"},)j"
              R"j({"location":"T","address":"0020","format":"P","bit":0,"raw":8,"value":"Drive","label":null,"result":"ok"}]})j");
}

TEST(SweepMessage, WithLimitsEveryItemHasItsVerdictOrNull) {
    const std::vector<sweep_entry> items = {
        {item('H', 0x100, 'A', 0), true, 250, nullptr, {true, "high"}},
        {item('H', 0x104, 'B', 3), false, 0, nullptr, {true, "not-read"}},
        {item('T', 0x20, 'P', 0), true, 8, nullptr, {true, ""}},
    };
    const nlohmann::json j = nlohmann::json::parse(sweep_message({}, nullptr, items));
    EXPECT_EQ(j["items"][0]["limit"], "high");
    EXPECT_EQ(j["items"][1]["limit"], "not-read");
    ASSERT_TRUE(j["items"][2].contains("limit"));
    EXPECT_TRUE(j["items"][2]["limit"].is_null());
}

TEST(SweepMessage, AScreenNameThatIsNotUtf8StillGivesJson) {
    const std::string screen = "caf\xE9.scn";
    const std::string text = sweep_message({}, &screen, {});
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["screen"], "caf\xEF\xBF\xBD.scn");
    EXPECT_TRUE(j["items"].empty());
    EXPECT_TRUE(nlohmann::json::parse(sweep_message({}, nullptr, {}))["screen"].is_null());
}

}  // namespace
}  // namespace dorvan
