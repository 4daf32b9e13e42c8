// The CSV reader of the value log from arbitrary bytes, alone and as the
// plot reads it: no fault; what it reads is written back as records that
// read again as the same fields, each record its fields written one by
// one; a refusal names its line; a text that is read once is read the same
// way with a cut tail added, the tail left out with a warning.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "records/csv.h"
#include "records/log_read.h"
#include "records/plot_time.h"

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace dorvan;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::vector<std::string>> records;
    std::string error;
    if (parse_csv(bytes, records, error)) {
        std::string again;
        for (const auto& r : records) {
            check(!r.empty(), "a record has a field");
            again += csv_record(r);
        }
        // A record is its fields written one by one.
        if (!records.empty()) {
            std::string fields;
            for (std::size_t i = 0; i < records[0].size(); ++i) fields += (i > 0 ? "," : "") + csv_field(records[0][i]);
            check(fields + "\r\n" == csv_record(records[0]), "a record other than its fields one by one");
        }
        std::vector<std::vector<std::string>> back;
        check(parse_csv(again, back, error), "written records read again");
        check(back == records, "written records read as the same fields");
    } else {
        check(error.rfind("line ", 0) == 0, "a refusal names its line");
    }

    // As a value log; a log that reads does so again with a cut row after it.
    value_log_data log;
    if (read_value_log(bytes, log, error)) {
        for (const auto& s : log.series) {
            check(s.values.size() == log.unix_ms.size(), "one value per row");
            for (const auto& v : s.values)
                if (v && s.kind == dorvan::value_kind::state)
                    check(*v >= 0 && *v < static_cast<double>(s.state_names.size()), "a state has its name");
        }
        if (!bytes.empty() && bytes.back() == '\n') {
            value_log_data cut;
            check(read_value_log(std::string(bytes) + "2026-12-24T21:04", cut, error), "a cut row is left out");
            check(cut.unix_ms == log.unix_ms, "the same rows without the cut one");
            check(cut.warnings.size() == log.warnings.size() + 1, "the cut row is warned of");
        }
    } else {
        check(!error.empty(), "a refusal says why");
    }

    // The same bytes as a window's end.
    plot_time t;
    if (parse_plot_time(bytes, t)) plot_time_unix_ms(t, log);
    return 0;
}
