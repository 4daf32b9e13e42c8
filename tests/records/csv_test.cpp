#include "records/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

using table = std::vector<std::vector<std::string>>;

TEST(Csv, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(csv_field("5.98"), "5.98");
    EXPECT_EQ(csv_field(""), "");
    EXPECT_EQ(csv_field("Low 3"), "Low 3");
    EXPECT_EQ(csv_field("Battery (V) [H,0100,A,0]"), "\"Battery (V) [H,0100,A,0]\"");
    EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv_field("a\nb"), "\"a\nb\"");
    EXPECT_EQ(csv_field("a\rb"), "\"a\rb\"");
    EXPECT_EQ(csv_record({"time", "a,b", "", "1"}), "time,\"a,b\",,1\r\n");
}

TEST(Csv, ReadsBackWhatItWrites) {
    const table records = {
        {"time", "Battery (V) [H,0100,A,0]", "q\"uote", "multi\r\nline", ""},
        {"2026-12-24T21:04:05.123+01:00", "5.98", "", "Drive", "-1"},
        {"", "", "", "", ""},
    };
    std::string text;
    for (const auto& r : records) text += csv_record(r);
    table back;
    std::string error;
    ASSERT_TRUE(parse_csv(text, back, error)) << error;
    EXPECT_EQ(back, records);
}

TEST(Csv, AcceptsLfLineEndsAndAMissingLastOne) {
    table back;
    std::string error;
    ASSERT_TRUE(parse_csv("a,b\n1,2\n3,", back, error)) << error;
    EXPECT_EQ(back, (table{{"a", "b"}, {"1", "2"}, {"3", ""}}));
}

TEST(Csv, RejectsBrokenQuoting) {
    table back;
    std::string error;
    EXPECT_FALSE(parse_csv("a,b\r\n\"open,2\r\n", back, error));
    EXPECT_EQ(error, "line 2: a quoted field is never closed");
    EXPECT_FALSE(parse_csv("a\n\"x\"y,2\n", back, error));
    EXPECT_EQ(error, "line 2: text after a closing quote");
}

}  // namespace
}  // namespace dorvan
