#pragma once
// Fetching the values that a screen shows.
//  - peek_hc11_data(k): item k's data from the HC11 word at its address.
//  - peek_tms_data(k): hands item k's address to the TMS320 (a "b" write to
//    the address register, acknowledged "OK?"), waits, then reads the data
//    register.
//  - peek_fwords(): the four fault words into s.shell.fwords, only when all
//    four were read.
// A value is taken only from a reply that arrived complete after a command
// echoed in step: after a receive time-out or a lost echo (already reported
// by the exchange) the stored value stays as it was and no second message is
// shown. A complete reply without a readable hex word is reported in the
// error-message slot and changes nothing.
#include <cstdint>

#include "shell/session.h"

namespace dorvan {

void peek_hc11_data(session& s, int16_t k);
void peek_tms_data(session& s, int16_t k);
void peek_fwords(session& s);

}  // namespace dorvan
