#pragma once
// A terminal for tests: keys come from a script, the screen is the model.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "console/terminal.h"

namespace dorvan::testing {

// Thrown when the program waits for a key and the script has none left, so
// a test that forgot a key fails instead of hanging.
struct keys_exhausted : std::runtime_error {
    keys_exhausted() : std::runtime_error("the program waited for a key the script does not have") {}
};

class scripted_terminal final : public terminal {
public:
    void type(std::string_view keys) {
        for (unsigned char c : keys) keys_.push_back(c);
    }
    void type_key(int code) { keys_.push_back(code); }
    // The terminal goes away once the keys typed so far are read.
    void lose() { keys_.push_back(terminal_lost); }
    bool keys_left() const { return !keys_.empty(); }

    // Called whenever the program looks for a key and the script is empty;
    // it may type more keys (to act at a chosen moment of a run).
    std::function<void()> on_idle;

    int shows = 0;
    void show(screen_model& model) override {
        model.take_dirty();
        ++shows;
    }
    int wait_key(int timeout_ms) override {
        if (keys_.empty() && on_idle) on_idle();
        if (keys_.empty()) {
            if (timeout_ms < 0) throw keys_exhausted();
            return no_key;
        }
        int k = keys_.front();
        // A terminal once lost stays lost, as the real one does.
        if (k != terminal_lost) keys_.pop_front();
        return k;
    }

private:
    std::deque<int> keys_;
};

}  // namespace dorvan::testing
