/*
 * Checks that CSV text is written with quotes only where needed and read back unchanged.
 * csv_record() joins fields made by csv_field(), parse_csv() reads a whole text into a table, and
 * csv_scanner reads one record per call with a limit on the fields.
 */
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
    // The commas force the quotes here; a space alone does not, as "Low 3" shows.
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
    // The comma at the end of "3," opens one more field, so the last row has an empty second cell.
    EXPECT_EQ(back, (table{{"a", "b"}, {"1", "2"}, {"3", ""}}));
}

// Only CR LF ends a line: a CR alone, and one at the very end, belong to
// the field they stand in.
TEST(Csv, ACrWithoutLfIsPartOfAnUnquotedField) {
    table back;
    std::string error;
    ASSERT_TRUE(parse_csv("a\rb,\rc\r\nd\r,e\r", back, error)) << error;
    EXPECT_EQ(back, (table{{"a\rb", "\rc"}, {"d\r", "e\r"}}));
}

TEST(Csv, RejectsBrokenQuoting) {
    table back;
    std::string error;
    EXPECT_FALSE(parse_csv("a,b\r\n\"open,2\r\n", back, error));
    EXPECT_EQ(error, "line 2: a quoted field is never closed");
    EXPECT_FALSE(parse_csv("a\n\"x\"y,2\n", back, error));
    // The line number counts from 1 and names the line where the quoting breaks.
    EXPECT_EQ(error, "line 2: text after a closing quote");
}

TEST(CsvScanner, KeepsTheFieldsAskedForAndStopsAtTheBound) {
    csv_scanner scanner("a,\"b,c\",,d\r\n1,2,3,4,5,6,7\r\nx\r\n");
    std::vector<std::string> fields;
    csv_scanner::record_shape shape;
    std::string error;
    ASSERT_EQ(scanner.next(fields, 2, 10, shape, error), csv_scanner::result::record);
    EXPECT_EQ(shape.count, 4u);
    // Four fields are counted, but the third is empty, so three are filled. Only the first two are
    // kept, as asked.
    EXPECT_EQ(shape.filled, 3u);
    EXPECT_FALSE(shape.stopped);
    EXPECT_EQ(fields[0], "a");
    EXPECT_EQ(fields[1], "b,c");
    EXPECT_EQ(scanner.line(), 2u);
    ASSERT_EQ(scanner.next(fields, 2, 5, shape, error), csv_scanner::result::record);
    EXPECT_EQ(shape.count, 5u);
    // The record has seven fields; reading stops at the bound of 5 and says so.
    EXPECT_TRUE(shape.stopped);
    EXPECT_EQ(fields[1], "2");
}

}  // namespace
}  // namespace dorvan
