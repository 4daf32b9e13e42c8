/*
 * Checks the JSON text that sweep_message() makes from a sweep and a count of dropped sweeps. One
 * test compares the whole string, so field order, null handling and number formatting all count;
 * the other parses the result and looks at single fields when names are missing or not valid
 * UTF-8.
 */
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
    auto names = std::make_shared<sweep_names>();
    names->screen = "dash_d.scn";
    // The unit in brackets is split off: "Battery (V)" gives label "Battery" and unit "V". A
    // nullopt label gives null for both.
    names->labels = {"Battery (V)", "Temp \xE2\x96\x91 (deg C)", std::nullopt};
    names->bench = "rig-3";
    names->revision = 'F';
    sweep s;
    // The last number is the UTC offset in minutes, so 60 is written as +01:00.
    s.at = {2026, 12, 24, 21, 4, 5, 123, 60};
    s.seq = 17;
    s.names = names;
    s.items = {
        {item('H', 0x100, 'A', 0), true, 230, {}},
        {item('H', 0x104, 'B', 3), false, 8, "Getccom timed out"},
        {item('T', 0x20, 'P', 0), true, 8, {}},
    };
    EXPECT_EQ(sweep_message(s, 2),
              R"j({"time":"2026-12-24T21:04:05.123+01:00","screen":"dash_d.scn","seq":17,"dropped":2,"revision":"F","bench":"rig-3","items":[)j"
              R"j({"key":"H,0100,A,0","location":"H","address":"0100","format":"A","bit":0,"raw":230,"value":13.75,"label":"Battery","unit":"V","result":"ok","message":null},)j"
              R"j({"key":"H,0104,B,3","location":"H","address":"0104","format":"B","bit":3,"raw":null,"value":null,"label":"Temp ░","unit":"deg C","result":"failed","message":"Getccom timed out"},)j"
              R"j({"key":"T,0020,P,0","location":"T","address":"0020","format":"P","bit":0,"raw":8,"value":"Drive","label":null,"unit":null,"result":"ok","message":null}]})j");
}

TEST(SweepMessage, AScreenNameThatIsNotUtf8StillGivesJson) {
    auto names = std::make_shared<sweep_names>();
    names->screen = "caf\xE9.scn";
    sweep s;
    s.names = names;
    const nlohmann::json j = nlohmann::json::parse(sweep_message(s, 0));
    // The lone byte E9 is replaced by U+FFFD, whose UTF-8 bytes are EF BF BD.
    EXPECT_EQ(j["screen"], "caf\xEF\xBF\xBD.scn");
    EXPECT_TRUE(j["items"].empty());
    EXPECT_TRUE(j["revision"].is_null());
    s.names = std::make_shared<sweep_names>();
    EXPECT_TRUE(nlohmann::json::parse(sweep_message(s, 0))["screen"].is_null());
}

}  // namespace
}  // namespace dorvan
