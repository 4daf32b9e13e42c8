#pragma once
// Judging one reading against its rule. The value judged is the one the
// screen shows: A and K in volts as rounded to two decimals, C the high
// byte, R the signed word, P the state's name, B, U and F the rendering ON
// or OFF. The ends of a band belong to it (a value at a limit is inside).
//
// A read that failed has no value to judge: it is not_read, never the
// verdict of a value kept from an earlier read.
#include <string>
#include <string_view>

#include "display/data_item.h"
#include "limits/limits_file.h"

namespace dorvan {

enum class verdict {
    ok,         // inside the band (and its warning band), an expected state or bit
    low,        // below the band
    high,       // above the band
    warn_low,   // inside the band, below its warning band
    warn_high,  // inside the band, above its warning band
    unexpected, // a state or bit other than the one expected
    not_read,   // the read failed
};

// "ok", "low", "high", "warn-low", "warn-high", "unexpected", "not-read".
std::string_view verdict_name(verdict v);

// Outside the band, or a state or bit not expected.
inline bool is_outside(verdict v) { return v == verdict::low || v == verdict::high || v == verdict::unexpected; }
// Inside the band but outside its warning band.
inline bool is_warning(verdict v) { return v == verdict::warn_low || v == verdict::warn_high; }

// `item.data` holds the word read; `read_ok` says whether this read gave it.
verdict judge(const limit_rule& rule, const data_item& item, bool read_ok);

// The one-cell mark the screen shows after a rendering: '<' low, '>' high,
// '!' unexpected; 0 for the others.
char verdict_mark(verdict v);

// Adds "LABEL WORDS" to the value log's out-of-limits cell when `v` is
// outside, "; " between items: "Battery (V) high; DSP control state not
// expected".
void add_out_of_limits(std::string& cell, std::string_view label, verdict v);

// How the log and the messages say it: "low", "high", "not expected",
// "low (warning)", "high (warning)", "not read"; "" for ok.
std::string_view verdict_words(verdict v);

}  // namespace dorvan
