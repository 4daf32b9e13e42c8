#pragma once
// Runs the simulated PCU on a pseudo-terminal: the console opens the slave
// side (slave_path()) like any serial device, and a background thread
// answers on the master side. The thread sleeps in poll() when there is
// nothing to do; it never spins, also while the slave side is closed.
#include <memory>
#include <string>

#include "sim/pcu_model.h"

namespace dorvan::sim {

struct host_options {
    bool paced = false;        // deliver characters at 9600 baud, 10 bits each
    // further options (faults, values, symlink) are the implementation's
};

class pty_host {
public:
    // Null with a reason in `error` when no pseudo-terminal can be made.
    static std::unique_ptr<pty_host> start(const host_options& options, std::string& error);
    ~pty_host();  // stops the thread and closes the master

    const std::string& slave_path() const;
};

}  // namespace dorvan::sim
