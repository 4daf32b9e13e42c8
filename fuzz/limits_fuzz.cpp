// The limits-file reader on arbitrary bytes: it must not fault; every
// problem points into the file; every rule kept names an item of the screen,
// once, with a band whose low is not above its high and a warning band
// inside it; and judging any rule never gives a verdict to a failed read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "limits/limits_file.h"
#include "limits/verdict.h"

#include "fuzz_check.h"

namespace {

const std::vector<dorvan::item_identity> screen = {
    {'H', 0x0100, 'A', 0}, {'H', 0x010C, 'K', 0}, {'H', 0x010A, 'C', 0}, {'T', 0x0030, 'R', 0},
    {'T', 0x0020, 'P', 0}, {'H', 0x0104, 'B', 3}, {'H', 0x0104, 'U', 4}, {'X', 0, 'F', 1},
};

bool ordered(const dorvan::limit_band& b) { return !b.low || !b.high || *b.low <= *b.high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const dorvan::limits_file file = dorvan::parse_limits(bytes, &screen);

    const std::vector<std::string_view> lines = file_lines(bytes);
    for (const dorvan::limit_problem& p : file.problems) {
        check(p.at.line >= 1 && p.at.line <= static_cast<int>(lines.size()), "problem line inside the file");
        check(p.at.col >= 1 && p.at.col <= static_cast<int>(lines[p.at.line - 1].size()) + 1,
              "problem column inside its line");
        check(!p.text.empty(), "problem has a text");
    }
    for (std::size_t i = 0; i < file.rules.size(); ++i) {
        const dorvan::limit_rule& rule = file.rules[i];
        bool known = false;
        for (const dorvan::item_identity& id : screen) known = known || id == rule.item;
        check(known, "rule for an item of the screen");
        check(file.rule_for(rule.item) == &rule, "one rule per item");
        check(ordered(rule.band) && ordered(rule.warn), "bands ordered");
        check(!rule.warn.low || !rule.band.low || *rule.warn.low >= *rule.band.low, "warning band inside, below");
        check(!rule.warn.high || !rule.band.high || *rule.warn.high <= *rule.band.high, "warning band inside, above");
        dorvan::data_item item;
        item.loc = rule.item.loc;
        item.address = rule.item.address;
        item.disp_format = rule.item.disp_format;
        item.bitpos = rule.item.bitpos;
        for (uint16_t word : {uint16_t{0}, uint16_t{0x00F5}, uint16_t{0x7FFF}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
            item.data = word;
            check(dorvan::judge(rule, item, false) == dorvan::verdict::not_read, "a failed read is not judged");
            check(dorvan::judge(rule, item, true) != dorvan::verdict::not_read, "a read is judged");
        }
    }
    return 0;
}
