#pragma once
// A fresh session over the test seams.
#include "device/comm_self_test.h"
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
    serial_link& link() { return s.device.link; }
    const serial_link& link() const { return s.device.link; }
    // How the replies of the screen the flags choose store line breaks.
    line_breaks breaks() const { return reply_line_breaks(s.flags); }
    // The self-test as the t key runs it, in the current regions.
    void self_test() {
        diag_dialog dialog(con, s.regions);
        comm_self_test(s.device.link, pace, dialog);
    }
};

}  // namespace dorvan::testing
