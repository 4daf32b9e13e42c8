/*
 * Sets up the MQTT client, hands it over to a new sweep_publisher and starts that, so the caller
 * gets a running publisher or null.
 */
#include "publish/broker_publisher.h"

#include "publish/mosquitto_client.h"

namespace dorvan {

std::unique_ptr<sweep_publisher> start_broker_publisher(const publish_settings& settings, std::string& error) {
    // The status topic and offline payload become the client's will.
    std::unique_ptr<mosquitto_client> client =
        mosquitto_client::create(settings, status_topic(settings.target.topic), status_offline, error);
    if (!client) return nullptr;
    publisher_limits limits;
    limits.every = std::chrono::milliseconds(static_cast<int64_t>(settings.every_s * 1000));
    auto publisher = std::make_unique<sweep_publisher>(std::move(client), settings.target.topic, limits);
    publisher->start();
    return publisher;
}

}  // namespace dorvan
