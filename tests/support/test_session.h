#pragma once
// A fresh session over the test seams.
#include "shell/session.h"
#include "support/recording_pacer.h"
#include "support/scripted_port.h"
#include "support/scripted_terminal.h"

namespace dorvan::testing {

struct test_rig {
    scripted_terminal term;
    recording_pacer pace;
    scripted_port port;
    console con{term};
    session s{con, port, pace};

    const screen_model& screen() const { return con.screen(); }
};

}  // namespace dorvan::testing
