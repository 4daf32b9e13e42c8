#pragma once
// The platform seam of the operator console: something that shows the screen
// model and delivers key codes. The real one is the curses terminal; tests
// use a scripted one.
#include "console/screen_model.h"

namespace dorvan {

// Key codes are 0..255. A function or cursor key is delivered as two codes,
// 0 and then a second code, one per call.
constexpr int no_key = -1;

class terminal {
public:
    virtual ~terminal() = default;
    // Bring the visible screen up to date with the model (rows it marks
    // dirty, and the cursor).
    virtual void show(screen_model& model) = 0;
    // The next key code, waiting at most timeout_ms (negative: without
    // limit). no_key when none came in time. Never spins.
    virtual int wait_key(int timeout_ms) = 0;
    // Whether the operator sees the cursor: only while typing a line, so it
    // does not jump from field to field while values are polled.
    virtual void show_cursor(bool visible) { (void)visible; }
};

}  // namespace dorvan
