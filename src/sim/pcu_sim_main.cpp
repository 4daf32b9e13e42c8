// pcu-sim: the simulated PCU as a program of its own, for trying the console
// against a device that answers like the real one (or misbehaves on purpose).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "sim/pty_host.h"
#include "sim/sim_options.h"

namespace {

bool write_stats(const std::string& path, const dorvan::sim::host_stats& s) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << "exchanges " << s.exchanges << "\n"
            << "bytes_in " << s.bytes_in << "\n"
            << "bytes_out " << s.bytes_out << "\n"
            << "disconnects " << s.disconnects << "\n";
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dorvan::sim;
    sim_command_line cl;
    std::string error;
    if (!parse_sim_command_line(argc, argv, cl, error)) {
        std::fprintf(stderr, "pcu-sim: %s\n", error.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(sim_usage(), stdout);
        return 0;
    }

    // The signals are taken by sigwait below; blocked before the host's
    // thread starts, so it inherits the mask and never sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<pty_host> host = pty_host::start(cl.host, error);
    if (!host) {
        std::fprintf(stderr, "pcu-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", host->slave_path().c_str());
    std::fflush(stdout);

    int status = 0;
    for (;;) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0) continue;
        if (sig == SIGUSR1) {
            if (!cl.stats_file.empty() && !write_stats(cl.stats_file, host->stats()))
                std::fprintf(stderr, "pcu-sim: cannot write %s\n", cl.stats_file.c_str());
            continue;
        }
        break;
    }
    const host_stats last = host->stats();
    host.reset();
    if (!cl.stats_file.empty() && !write_stats(cl.stats_file, last)) {
        std::fprintf(stderr, "pcu-sim: cannot write %s\n", cl.stats_file.c_str());
        status = 1;
    }
    return status;
}
