#pragma once
// The console's sweeps published to a broker (--publish): at every screen
// load the screen's file name and labels are taken; at the end of every
// sweep one message goes to the publisher, with the items in table order,
// a value for each item read in that sweep (the same freshness as the value
// log) and none for the others. The publisher's reports (connected, refused,
// lost) are shown in the error-message slot, once each. Nothing here waits.
#include <span>
#include <string>
#include <vector>

#include "display/data_item.h"
#include "display/screen_file.h"
#include "publish/sweep_publisher.h"
#include "serial/link_messages.h"

namespace dorvan {

struct screen_publish {
    sweep_publisher* publisher = nullptr;  // null: nothing is published
    std::string screen_file;
    std::vector<std::string> labels;  // per item, the file's bytes
};

void start_screen_publish(screen_publish& pub, const char* screen_file, const screen_definition& def);
void publish_sweep(screen_publish& pub, const item_table& items, std::span<const bool> fresh);
void show_publish_reports(screen_publish& pub, link_messages& messages);

}  // namespace dorvan
