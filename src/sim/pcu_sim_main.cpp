// pcu-sim: the simulated PCU as a program of its own, for trying the console
// against a device that answers like the real one (or misbehaves on purpose).
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "sim/pty_host.h"
#include "sim/sim_options.h"

namespace {

// A new file next to `path` under a name no one else can know, created
// without following a link planted there: -1 when none could be made.
int create_temporary_beside(const std::string& path, std::string& tmp) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp.%08x%08x", random(), random());
        tmp = path + suffix;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Written whole to a file of its own, then renamed over `path`, so that a
// reader never sees half of it.
bool write_stats(const std::string& path, const dorvan::host_stats& s) {
    const std::string text = "exchanges " + std::to_string(s.exchanges) + "\n" +
                             "bytes_in " + std::to_string(s.bytes_in) + "\n" +
                             "bytes_out " + std::to_string(s.bytes_out) + "\n" +
                             "disconnects " + std::to_string(s.disconnects) + "\n";
    std::string tmp;
    const int fd = create_temporary_beside(path, tmp);
    if (fd < 0) return false;
    const bool written = write_all(fd, text);
    const bool closed = ::close(fd) == 0;
    if (written && closed && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

// Said at start-up, so that whoever watches a replay knows what its end does.
void tell_replay(const dorvan::host_options& o, size_t exchanges) {
    if (o.replay_file.empty()) return;
    const char* counted = exchanges == 1 ? "exchange" : "exchanges";
    if (o.replay_once)
        std::fprintf(stderr, "pcu-sim: replaying %zu %s of %s once; it ends at the end of the recording\n", exchanges,
                     counted, o.replay_file.c_str());
    else
        std::fprintf(stderr,
                     "pcu-sim: replaying %zu %s of %s; at the end of the recording it starts again from the "
                     "first (--once ends there)\n",
                     exchanges, counted, o.replay_file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dorvan;
    sim_command_line cl;
    std::string error;
    if (!parse_sim_command_line(argc, argv, cl, error)) {
        std::fprintf(stderr, "pcu-sim: %s\nTry 'pcu-sim --help'.\n", error.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(sim_usage(), stdout);
        return 0;
    }

    // The files are read first, while a signal that ends the program still
    // ends it at once: nothing has been made yet that would need undoing.
    // SIGUSR1 waits for the counts.
    sigset_t counts_signal;
    sigemptyset(&counts_signal);
    sigaddset(&counts_signal, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &counts_signal, nullptr);
    host_inputs inputs;
    if (!load_host_inputs(cl.host, inputs, error)) {
        std::fprintf(stderr, "pcu-sim: %s\n", error.c_str());
        return 1;
    }

    // From here the signals are taken through a signalfd below; blocked
    // before the host's thread starts, so it inherits the mask and never
    // sees them, and one that comes while the host starts waits for the loop.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signal_fd < 0) {
        std::fprintf(stderr, "pcu-sim: cannot take signals: %s\n", std::strerror(errno));
        return 1;
    }

    std::unique_ptr<pty_host> host = pty_host::start(cl.host, std::move(inputs), error);
    if (!host) {
        std::fprintf(stderr, "pcu-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", host->slave_path().c_str());
    std::fflush(stdout);
    tell_replay(cl.host, host->recorded_exchanges());

    int status = 0;
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {host->finished_fd(), POLLIN, 0}};  // -1: left out
    for (;;) {
        if (::poll(fds, 2, -1) < 0) continue;  // interrupted: no signal of ours is delivered
        if (fds[1].revents & POLLIN) break;  // a replay played once has ended
        if (!(fds[0].revents & POLLIN)) continue;
        signalfd_siginfo info{};
        if (::read(signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        if (info.ssi_signo == SIGUSR1) {
            if (!cl.stats_file.empty() && !write_stats(cl.stats_file, host->stats()))
                std::fprintf(stderr, "pcu-sim: cannot write %s\n", cl.stats_file.c_str());
            continue;
        }
        break;
    }
    const host_stats last = host->stats();
    host.reset();
    ::close(signal_fd);
    if (!cl.stats_file.empty() && !write_stats(cl.stats_file, last)) {
        std::fprintf(stderr, "pcu-sim: cannot write %s\n", cl.stats_file.c_str());
        status = 1;
    }
    return status;
}
