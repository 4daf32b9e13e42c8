#pragma once
// The pseudo-terminal under the simulated PCU and the symbolic link that
// names it.
#include <string>

namespace dorvan {

struct pty_pair {
    int master = -1;  // non-blocking; the PCU's end
    int slave = -1;   // held open by the host so the master never sees a hang-up
    std::string slave_path;
};

// A new pseudo-terminal with its slave in raw mode at 9600 baud. False with
// a reason in `error`.
bool open_pty(pty_pair& out, std::string& error);
void close_pty(pty_pair& p);

// Points `link` at `target`, replacing an earlier symbolic link at once (a
// reader never finds the name missing). Refuses to replace anything that is
// not a symbolic link.
bool point_link(const std::string& link, const std::string& target, std::string& error);
// Removes `link` if it is a symbolic link.
void remove_link(const std::string& link);

}  // namespace dorvan
