/*
 * Feeds hand-made read results through read_records into a value_log in a temporary directory,
 * then parses the CSV left there and compares it cell by cell. No device or link takes part: the
 * results are built directly, and a counting sink stands in for the output. The log has to be
 * destroyed before the directory is read back.
 */
#include "script/read_records.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/csv.h"
#include "records/log_file.h"

namespace dorvan {
namespace {

namespace fs = std::filesystem;

class counted_output final : public result_sink {
public:
    int lines = 0;
    bool put(const read_result&) override {
        ++lines;
        return true;
    }
};

read_item item(char loc, uint16_t address, char format) {
    read_item r;
    r.item.loc = loc;
    r.item.address = address;
    r.item.disp_format = format;
    return r;
}

// Keeps a pointer to the item, not a copy, so the item must outlive the result; a temporary would
// dangle.
read_result result(const read_item& what, bool ok, uint16_t raw) {
    read_result r;
    r.what = &what;
    r.ok = ok;
    r.raw = raw;
    return r;
}

class ReadRecords : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/dorvan_read_log_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error code, remove_all reports failure without throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Every entry in the directory must parse as CSV, or the calling test fails.
    std::vector<std::vector<std::string>> the_log() const {
        std::vector<std::vector<std::string>> table;
        for (const auto& e : fs::directory_iterator(dir_)) {
            std::ifstream in(e.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::string error;
            EXPECT_TRUE(parse_csv(text, table, error)) << error;
        }
        return table;
    }
    fs::path dir_;
};

// A row per whole round: a failed read's cell empty, a round cut short by
// a stop not written at all.
TEST_F(ReadRecords, ARowPerRoundFailedCellsEmptyAndNoRowForAShortRound) {
    std::string error;
    std::optional<log_directory> dir = log_directory::open(dir_.string(), error);
    ASSERT_TRUE(dir) << error;
    const read_item volts = item('H', 0x0100, 'A');
    const read_item state = item('T', 0x0020, 'P');
    std::unique_ptr<value_log> log = value_log::open(
        *dir, "read", {{"", identity_of(volts.item)}, {"Controller state", identity_of(state.item)}},
        std::chrono::system_clock::now(), error);
    ASSERT_TRUE(log) << error;

    counted_output out;
    read_records records(out, 2, log.get(), nullptr, nullptr);
    EXPECT_TRUE(records.put(result(volts, true, 255)));
    EXPECT_TRUE(records.put(result(state, true, 0x0009)));
    EXPECT_TRUE(records.put(result(volts, true, 255)));
    // The raw value matches the good read above, so the empty cell expected below can only come
    // from ok being false.
    EXPECT_TRUE(records.put(result(state, false, 0x0009)));
    EXPECT_TRUE(records.put(result(volts, true, 100)));  // the stop came before the round's end
    // records was given this log as a raw pointer, so no put may follow.
    log.reset();

    EXPECT_EQ(out.lines, 5);
    const std::vector<std::vector<std::string>> table = the_log();
    // Five results at two items a round make two whole rounds; with the header, three rows.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"time", "[H,0100,A,0]", "Controller state [T,0020,P,0]"}));
    // The time varies from run to run, so that cell is compared with itself.
    EXPECT_EQ(table[1], (std::vector<std::string>{table[1][0], "15.25", "Drive"}));
    EXPECT_EQ(table[2], (std::vector<std::string>{table[2][0], "15.25", ""}));
}

}  // namespace
}  // namespace dorvan
