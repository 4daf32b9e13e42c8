#pragma once
// The signals whose default action ends the program, and what a clean-up
// handler does with one once its work is done.
//
// Everything that must be put right on every way out (the operator's
// terminal, a serial port's exclusive flag) installs its handler for the same
// list and passes the signal on the same way, so a signal that one of them
// knows ends the program with the others' clean-up done too. Handlers chain:
// each puts back the disposition it found (the handler of whoever installed
// before it, or the default) and raises the signal again, so the exit status
// still shows the signal.
#include <signal.h>

#include <vector>

namespace dorvan {

// Every signal whose default action terminates the program or dumps core,
// the real-time signals (SIGRTMIN to SIGRTMAX, as this process has them)
// included; each once, in ascending order.
std::vector<int> ending_signals();

// For a handler of an ending signal, once its clean-up is done: puts
// `earlier` back as the signal's disposition and lets the signal take that
// course, unblocked. A fault raised by the processor returns at once: it
// happens again when the instruction is retried, and then meets the earlier
// disposition (a core dump, or a sanitizer's report). Otherwise this returns
// only if the earlier handler does, and then the program ends with status
// 128 + sig, as the signal was meant to end it. Async-signal-safe.
void pass_on_signal(int sig, const siginfo_t* info, const struct sigaction& earlier);

}  // namespace dorvan
