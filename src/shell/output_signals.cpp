/*
 * Ignores both signals for the whole process, threads included; a program exec'd later inherits
 * this.
 */
#include "shell/output_signals.h"

#include <signal.h>

namespace dorvan {

void ignore_output_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace dorvan
