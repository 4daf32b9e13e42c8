// The list of ending signals against what the kernel does with each signal
// left at its default: a child raises it and is seen to end, stop or go on.
#include "signals/ending_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace dorvan {
namespace {

enum class fate { ends, stops, goes_on };

fate default_action_of(int sig) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        raise(sig);
        _exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return fate::stops;
    }
    return WIFSIGNALED(status) ? fate::ends : fate::goes_on;
}

TEST(EndingSignals, AreExactlyThoseWhoseDefaultEndsTheProgram) {
    const std::vector<int> list = ending_signals();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end()) << "a signal listed twice";
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;  // cannot be caught at all
        // The C library keeps the real-time signals below SIGRTMIN for itself.
        if (sig > SIGSYS && sig < SIGRTMIN) continue;
        const bool listed = std::find(list.begin(), list.end(), sig) != list.end();
        EXPECT_EQ(listed, default_action_of(sig) == fate::ends) << "signal " << sig << " (" << strsignal(sig) << ")";
    }
    EXPECT_NE(std::find(list.begin(), list.end(), SIGRTMIN), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), SIGRTMAX), list.end());
}

TEST(EndingSignals, OnePassedOnFromAHandlerEndsTheProgramByTheEarlierDisposition) {
    // A handler that cleans up and passes the signal on, in front of the
    // default and in front of a handler that returns.
    static struct sigaction earlier;
    static void (*handler)(int, siginfo_t*, void*) = [](int sig, siginfo_t* info, void*) {
        pass_on_signal(sig, info, earlier);
    };
    for (bool earlier_returns : {false, true}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            struct sigaction first {};
            first.sa_handler = earlier_returns ? [](int) {} : SIG_DFL;
            sigemptyset(&first.sa_mask);
            sigaction(SIGRTMIN, &first, nullptr);
            struct sigaction ours {};
            ours.sa_sigaction = handler;
            ours.sa_flags = SA_SIGINFO;
            sigfillset(&ours.sa_mask);
            sigaction(SIGRTMIN, &ours, &earlier);
            raise(SIGRTMIN);
            _exit(0);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (earlier_returns) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGRTMIN) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGRTMIN) << status;
        }
    }
}

}  // namespace
}  // namespace dorvan
