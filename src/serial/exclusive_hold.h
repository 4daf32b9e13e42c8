#pragma once
// The exclusive flag (TIOCEXCL) of the terminal devices this process took.
//
// The flag belongs to the device, not to the descriptor: on a
// pseudo-terminal whose other side stays open it outlives the process, and
// every later open by a user who is not root fails with EBUSY. So it is
// cleared (TIOCNXCL) before every close, and on the ways out where no
// destructor runs, through hooks installed with the first take: exit(), and
// every signal whose default ends the process, the real-time ones included
// (signals/ending_signals.h). The signal handler clears the flags and then
// gives the signal the disposition it had before (a handler of its own, or
// the default), so the exit status still shows it; a handler
// installed later that passes the signal on to the earlier one (as the
// terminal's restore does) keeps this working. Signals ignored at start stay
// ignored.
//
// The devices held are kept in a small fixed table of atomics, the one state
// a signal handler can reach.
namespace dorvan::exclusive_hold {

// TIOCEXCL on fd, remembered until give_back. 0, or the errno of the failed
// ioctl (nothing is remembered then).
int take(int fd);

// TIOCNXCL on fd and forgotten; call before closing it.
void give_back(int fd);

// TIOCNXCL on every device still held. Async-signal-safe; the descriptors
// stay open.
void release_all_now();

}  // namespace dorvan::exclusive_hold
