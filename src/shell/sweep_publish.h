#pragma once
// The console's sweeps published to a broker (--publish): at every screen
// load the screen's file name and labels are taken; at the end of every
// sweep its values go to the publisher, which builds the message on its own
// thread: the items in table order, a value for each item read in that
// sweep (the same freshness as the value log) and none for the others.
//
// The publisher's news (connected, refused, lost, dropped) is shown in the
// error-message slot without the message pause: the polling never waits on
// the broker. A note stays in the slot for as long as a message pause would
// last (the pass does not blank it meanwhile), unless a message of the link
// takes its place. A fault that lasts (a refused login or topic, a broker
// out of reach) is shown again at most every fault_repeat while it lasts,
// and `show_fault` (the window title) carries it until it ends.
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "display/data_item.h"
#include "display/screen_file.h"
#include "publish/sweep_message.h"
#include "publish/sweep_publisher.h"
#include "shell/regions.h"

namespace dorvan {

constexpr std::chrono::seconds fault_repeat{10};

struct screen_publish {
    sweep_publisher* publisher = nullptr;  // null: nothing is published
    std::string bench;
    char revision = 0;
    std::chrono::nanoseconds note_hold{0};  // the length of a message pause
    std::function<void(const std::string& fault)> show_fault;
    // Kept here:
    std::shared_ptr<const sweep_names> names;
    uint64_t seq = 0;
    std::chrono::steady_clock::time_point note_until{};
    std::chrono::steady_clock::time_point fault_shown{};
    std::chrono::steady_clock::time_point fault_checked{};
    std::string fault;
    std::vector<std::string> messages;  // per item: the message of its read in this sweep
};

void start_screen_publish(screen_publish& pub, const char* screen_file, const screen_definition& def);
// The message shown while item k was read in this sweep (empty: none).
void note_publish_message(screen_publish& pub, int k, std::string message);
void publish_sweep(screen_publish& pub, const item_table& items, std::span<const bool> fresh);
void show_publish_reports(screen_publish& pub, console& con, const screen_regions& regions);
// Whether a note of the publisher is still to stand in the slot.
bool publish_note_held(const screen_publish& pub);

}  // namespace dorvan
