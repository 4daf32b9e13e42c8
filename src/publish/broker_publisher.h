#pragma once
// The publisher of the --publish options, over libmosquitto, started.
#include <memory>
#include <string>

#include "publish/publish_options.h"
#include "publish/sweep_publisher.h"

namespace dorvan {

// Null with the reason in error when the client cannot be set up.
std::unique_ptr<sweep_publisher> start_broker_publisher(const publish_settings& settings, std::string& error);

}  // namespace dorvan
