#pragma once
// What a run says on stderr about its records (--log, --trace) when one of
// them holds less than the run did: a rig script or the technician reading
// the files later must know they are incomplete. One line per record:
//   value log DIR/NAME stopped: REASON
//   trace PATH incomplete: N lines not written: REASON
// The console says them when it ends, besides the slot message it showed at
// the moment; `dorvan read` says them at its end and exits with
// read_status_record_stopped.
#include <string>

#include "records/value_log.h"
#include "trace/trace_writer.h"

namespace dorvan {

// The line for a log that stopped; "" while it goes on.
std::string log_stop_line(const std::string& log_dir, const value_log& log);

// The line for a trace that left lines out; "" while every line went in.
std::string trace_loss_line(const trace_writer& trace);

}  // namespace dorvan
