#pragma once
// Running a piece of a test in a child process whose files cannot grow past
// a size (RLIMIT_FSIZE, as `ulimit -f` sets it), with SIGXFSZ ignored as the
// programs ignore it, so a write at the limit fails with EFBIG. The child's
// result (a text) comes back through a pipe; the limit never touches the
// test process itself.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace dorvan::testing {

// Puts the soft limit back up to the hard one (within the child).
inline void lift_file_size_limit() {
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

// What fn returned in the child, or nothing when the child did not end
// normally.
inline std::optional<std::string> with_file_size_limit(rlim_t limit, const std::function<std::string()>& fn) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = limit;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(2);
        const std::string out = fn();
        lift_file_size_limit();  // the answer itself goes down a pipe, but to be sure
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return got;
}

}  // namespace dorvan::testing
