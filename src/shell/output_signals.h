#pragma once
// The signals a write can raise, made into write errors: SIGPIPE (a trace
// pipe or standard output whose reader went away) and SIGXFSZ (a log or
// trace at the file size limit). Their default ends the program; ignored,
// the write fails with EPIPE or EFBIG, which is reported where it happened
// and the polling goes on. Set before the port, the terminal or a trace is
// opened; programs started later (gnuplot) are not started from here.
namespace dorvan {

void ignore_output_signals();

}  // namespace dorvan
