#include "script/read_output.h"

#include <gtest/gtest.h>

#include "display/field_label.h"
#include "display/screen_file.h"

#include <nlohmann/json.hpp>

#include <string>

namespace dorvan {
namespace {

using nlohmann::json;

// A null label makes a command-line item without a label, while "" makes a screen item whose label
// is empty. The two give different output, so they must not be exchanged.
read_item item_of(char loc, uint16_t address, char format, uint16_t bitpos, const char* label = nullptr) {
    read_item r;
    r.item.loc = loc;
    r.item.address = address;
    r.item.disp_format = format;
    r.item.bitpos = bitpos;
    if (label != nullptr) {
        r.from_screen = true;
        r.label = label;
    }
    return r;
}

// `offset` in seconds east of UTC.
local_time at(int year, int mon, int day, int h, int m, int s, int ms, long offset) {
    // local_time holds the offset in minutes: 19800 s becomes 330, shown as +05:30, and -12600 s
    // becomes -210, shown as -03:30.
    return {year, mon, day, h, m, s, ms, static_cast<int>(offset / 60)};
}

read_result ok(const read_item& what, uint16_t raw) {
    read_result r;
    // The result keeps only a pointer, so the item must outlive every use of the result; the tests
    // hold theirs in named variables or in the case table.
    r.what = &what;
    r.ok = true;
    r.raw = raw;
    r.time = at(2025, 3, 4, 10, 20, 30, 123, 3600);
    return r;
}

// ok is left at its default, which the tests rely on to mean a failed read.
read_result failed(const read_item& what, std::vector<std::string> messages) {
    read_result r;
    r.what = &what;
    r.raw = 0x1234;  // never shown for a failed read
    r.messages = std::move(messages);
    r.time = at(2025, 3, 4, 10, 20, 30, 123, 3600);
    return r;
}

TEST(IsoTime, LocalTimeWithMillisecondsAndOffset) {
    EXPECT_EQ(iso8601(at(2025, 3, 4, 10, 20, 30, 123, 3600)), "2025-03-04T10:20:30.123+01:00");
    EXPECT_EQ(iso8601(at(1999, 12, 31, 23, 59, 59, 999, 0)), "1999-12-31T23:59:59.999+00:00");
    EXPECT_EQ(iso8601(at(2024, 2, 29, 0, 0, 0, 7, 19800)), "2024-02-29T00:00:00.007+05:30");
    EXPECT_EQ(iso8601(at(2025, 7, 1, 5, 6, 7, 0, -12600)), "2025-07-01T05:06:07.000-03:30");
    EXPECT_EQ(iso8601(at(2025, 7, 1, 5, 6, 7, 40, -36000)), "2025-07-01T05:06:07.040-10:00");
}

// value is a json so that a case states the kind as well as the number: 1 is an integer, 5.98 a
// float.
struct line_case {
    read_item what;
    uint16_t raw;
    const char* plain;
    json value;
};

// One case per format: the rendering as the screen shows it, the value as
// a value log holds it, with the JSON type of its kind.
TEST(ReadOutput, OkLinesPerFormat) {
    const line_case cases[] = {
        {item_of('H', 0x0100, 'A', 0), 100, "H,0100,A,0\t5.98\t[  5.98]", 5.98},
        {item_of('H', 0x0100, 'A', 0), 65535, "H,0100,A,0\t3919.25\t[3919.25]", 3919.25},
        {item_of('T', 0x0012, 'K', 0), 512, "T,0012,K,0\t2.50\t[ 2.50]", 2.5},
        {item_of('H', 0x0104, 'B', 3), 0x0008, "H,0104,B,3\t1\t[ON ", 1},
        {item_of('H', 0x0104, 'B', 2), 0x0008, "H,0104,B,2\t0\t[OFF", 0},
        {item_of('H', 0x0106, 'F', 3), 0x0008, "H,0106,F,3\t1\t[ X ] ", 1},
        {item_of('H', 0x0104, 'U', 3), 0x0008, "H,0104,U,3\t0\t[OFF", 0},
        {item_of('H', 0x010A, 'C', 0), 0x1234, "H,010A,C,0\t18\t[ 018]", 18},
        {item_of('T', 0x0020, 'P', 0), 0x0009, "T,0020,P,0\tDrive\t[Drive ]", "Drive"},
        {item_of('T', 0x0020, 'P', 0), 0x000A, "T,0020,P,0\tLow 3\t[Low 3 ]", "Low 3"},
        {item_of('T', 0x0030, 'R', 0), 0xFFFE, "T,0030,R,0\t-2\t[-00002]", -2},
        {item_of('X', 3, 'R', 0), 100, "X,0003,R,0\t100\t[000100]", 100},
        {item_of('X', 1, 'B', 15), 0x8000, "X,0001,B,15\t1\t[ON ", 1},
    };
    for (const line_case& c : cases) {
        const read_result r = ok(c.what, c.raw);
        EXPECT_EQ(plain_line(r), c.plain);

        const json j = json::parse(json_line(r));
        SCOPED_TRACE(json_line(r));
        EXPECT_EQ(j.size(), 12u);
        EXPECT_EQ(j["key"], plain_line(r).substr(0, plain_line(r).find('\t')));
        EXPECT_EQ(j["time"], "2025-03-04T10:20:30.123+01:00");
        EXPECT_EQ(j["location"], std::string(1, c.what.item.loc));
        char address[5];
        std::snprintf(address, sizeof address, "%04X", c.what.item.address);
        EXPECT_EQ(j["address"], address);
        EXPECT_EQ(j["format"], std::string(1, c.what.item.disp_format));
        EXPECT_EQ(j["bit"], c.what.item.bitpos);
        EXPECT_EQ(j["raw"], c.raw);
        EXPECT_EQ(j["value"], c.value);
        EXPECT_EQ(j["value"].is_number_integer(), c.value.is_number_integer()) << "value " << j["value"];
        EXPECT_EQ(j["value"].is_number_float(), c.value.is_number_float()) << "value " << j["value"];
        EXPECT_EQ(j["value"].is_string(), c.value.is_string()) << "value " << j["value"];
        EXPECT_TRUE(j["label"].is_null());
        EXPECT_EQ(j["result"], "ok");
        EXPECT_TRUE(j["message"].is_null());
    }
}

TEST(ReadOutput, AFailedReadHasNoValue) {
    const read_item what = item_of('H', 0x0100, 'A', 0);
    const read_result r = failed(what, {"Echo missing or wrong: putscom", "Getccom returned FALSE value: getscom, part 1"});
    // Messages are joined with "; ". The value column stays empty between its two tabs, so the
    // failure text stands in the third column, where a good read has its rendering.
    EXPECT_EQ(plain_line(r),
              "H,0100,A,0\t\tfailed: Echo missing or wrong: putscom; Getccom returned FALSE value: getscom, part 1");
    const json j = json::parse(json_line(r));
    EXPECT_TRUE(j["raw"].is_null());
    EXPECT_TRUE(j["value"].is_null());
    EXPECT_EQ(j["result"], "failed");
    EXPECT_EQ(j["message"], "Echo missing or wrong: putscom; Getccom returned FALSE value: getscom, part 1");
    EXPECT_EQ(plain_line(r).find("[ "), std::string::npos) << "no rendering for a failed read";

    // The label stays in its column.
    const read_item labelled = item_of('T', 0x0012, 'K', 0, "Pressure sol.  (V)");
    EXPECT_EQ(plain_line(failed(labelled, {"'OK?' not found in Rx buffer: peek_tms_data, part 1"})),
              "T,0012,K,0\t\tfailed: 'OK?' not found in Rx buffer: peek_tms_data, part 1\tPressure sol.  (V)");
}

// A message that quotes bytes which are not UTF-8 (a host name typed with a
// byte of another code page) still gives a JSON line: each such byte is
// U+FFFD, the rest as it stands.
TEST(ReadOutput, AMessageThatIsNotUtf8StillGivesAJsonLine) {
    const read_item what = item_of('H', 0x0100, 'A', 0);
    const read_result r = failed(what, {"cannot resolve pc\xb3u"});
    std::string line;
    ASSERT_NO_THROW(line = json_line(r));
    EXPECT_EQ(json::parse(line)["message"], "cannot resolve pc\uFFFDu");
}

TEST(ReadOutput, AWarningOnAnOkReadIsKept) {
    const read_item what = item_of('T', 0x0012, 'K', 0);
    read_result r = ok(what, 512);
    r.messages = {"'OK?' not found in Rx buffer: peek_tms_data, part 1"};
    // The plain line of a good read has no place for a message; only the JSON line carries it.
    EXPECT_EQ(plain_line(r), "T,0012,K,0\t2.50\t[ 2.50]");
    const json j = json::parse(json_line(r));
    EXPECT_EQ(j["result"], "ok");
    EXPECT_EQ(j["value"], 2.5);
    EXPECT_EQ(j["message"], "'OK?' not found in Rx buffer: peek_tms_data, part 1");
}

// The label comes from the one label function (display/field_label.h), as
// the value log's column title has it: padding gone, code page 437 shown.
TEST(ReadOutput, ScreenItemsCarryTheLabelTheValueLogHas) {
    const screen_definition def =
        parse_screen("Battery        (V)  [H,0100,A,0]\nTemp \xF8" "C\tcaf\x82 [H,010A,C,0]\n");
    const std::vector<read_item> items = screen_items(def);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(plain_line(ok(items[0], 255)), "H,0100,A,0\t15.25\t[ 15.25]\tBattery (V)");
    const json battery = json::parse(json_line(ok(items[0], 255)));
    EXPECT_EQ(battery["label"], "Battery");
    EXPECT_EQ(battery["unit"], "V");
    EXPECT_EQ(field_labels(def)[0], "Battery (V)");

    // 0x82 is e acute, 0xF8 the degree sign; a tab is a blank and cannot
    // split the plain line.
    const read_result r = ok(items[1], 0x2800);
    EXPECT_EQ(plain_line(r), "H,010A,C,0\t40\t[ 040]\tTemp \u00B0C caf\u00E9");
    EXPECT_EQ(json::parse(json_line(r))["label"], "Temp \u00B0C caf\u00E9");
    EXPECT_TRUE(json::parse(json_line(r))["unit"].is_null());
    EXPECT_EQ(field_labels(def)[1], "Temp \u00B0C caf\u00E9");

    // A screen item with no text before it has an empty label, not none.
    const read_item empty = item_of('H', 0x0100, 'A', 0, "");
    EXPECT_EQ(json::parse(json_line(ok(empty, 0)))["label"], "");
    EXPECT_EQ(plain_line(ok(empty, 0)), "H,0100,A,0\t0.00\t[  0.00]\t");

    // A screen's bad marker still gives valid UTF-8 and one line.
    const read_item bad = item_of('\x01', 0x0100, '\xFF', 0, "");
    const std::string line = json_line(failed(bad, {"Bad data location (must be 'T', 'H' or 'X')."}));
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(json::parse(line)["location"], "\u263A");
}

}  // namespace
}  // namespace dorvan
