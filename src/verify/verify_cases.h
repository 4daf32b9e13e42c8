#pragma once
// The cases of a verify run: one per item, each with its reading of every
// sweep. A result sink, so the rounds of the read routine fill it as they
// come (script/read_round.h); pure otherwise.
//
// A case passes when its item was read in every one of the sweeps planned
// and no reading was outside its limits (inside a band but outside its
// warning band is inside). Once a reading failed or was outside, the case
// has failed, whatever the sweeps after it give. A case neither failed nor
// read in every sweep (the run was stopped, the self-test failed, the PCU
// was not reached) was not run.
//
// The PCU counts as not reached when no item was read in the first sweep:
// the run then stops, and the report says so rather than failing every item.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "limits/verdict.h"
#include "script/read_round.h"

namespace dorvan {

struct reading {
    bool ok = false;
    std::string value;                // as the value log holds it; empty when not read
    std::optional<verdict> judged;    // nothing for an item without a rule
    std::string message;              // the messages of a failed read
};

enum class case_result { passed, failed, not_run };

struct verify_case {
    const read_item* item = nullptr;
    int screen = -1;                  // its screen file, -1 for a command-line item
    std::vector<reading> readings;    // one per sweep read so far

    bool failed_reading(const reading& r) const { return !r.ok || (r.judged && is_outside(*r.judged)); }
    case_result result(uint64_t sweeps) const;
    std::vector<uint64_t> failed_sweeps() const;  // numbered from 1
};

class verify_cases final : public result_sink {
public:
    // `progress` null: no progress line (standard error is no terminal).
    verify_cases(const std::vector<read_item>& items, const std::vector<int>& screen_of, uint64_t sweeps,
                 std::FILE* progress);

    bool put(const read_result& result) override;

    const std::vector<verify_case>& cases() const { return cases_; }
    uint64_t sweeps_planned() const { return sweeps_; }
    uint64_t sweeps_done() const { return done_; }
    bool unreached() const { return unreached_; }
    const std::string& unreached_reason() const { return unreached_reason_; }
    std::size_t failures() const;
    // Ends the progress line, when there is one.
    void end_progress();

private:
    void show_progress();

    std::vector<verify_case> cases_;
    uint64_t sweeps_;
    std::FILE* progress_;
    std::size_t next_ = 0;
    uint64_t done_ = 0;
    bool read_in_first_ = false;
    bool unreached_ = false;
    std::string unreached_reason_;
    bool progress_shown_ = false;
};

}  // namespace dorvan
