#include "signals/ending_signals.h"

#include <unistd.h>

namespace dorvan {

namespace {

// Those of fixed number; the real-time ones are only known at run time (the
// C library keeps a few for itself).
constexpr int fixed_ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Whether the signal was raised by the processor for the instruction that
// runs (a segmentation fault, a bus error, an arithmetic or illegal
// instruction), rather than sent with kill() or raise(); si_code > 0 says
// the kernel raised it for the faulting instruction.
bool raised_by_processor(int sig, const siginfo_t* info) {
    return (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info != nullptr &&
           info->si_code > 0;
}

}  // namespace

std::vector<int> ending_signals() {
    bool ending[NSIG] = {};
    for (int sig : fixed_ending_signals) ending[sig] = true;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ending[sig] = true;
    std::vector<int> list;
    for (int sig = 1; sig < NSIG; ++sig)
        if (ending[sig]) list.push_back(sig);
    return list;
}

void pass_on_signal(int sig, const siginfo_t* info, const struct sigaction& earlier) {
    sigaction(sig, &earlier, nullptr);
    if (raised_by_processor(sig, info)) return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // the earlier handler returned
}

}  // namespace dorvan
