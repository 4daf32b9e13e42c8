/*
 * Drives libmosquitto through its asynchronous calls. create sets the will, login and TLS before a
 * connection exists; connect starts the link, and run moves the traffic, during which the library
 * calls the static callbacks. These find the object through the user data pointer and pass results
 * to the handler. OpenSSL's complaint comes in by the log callback and waits under log_mu_ until a
 * failing run takes it.
 */
#include "publish/mosquitto_client.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace dorvan {
namespace {

// Call this right after the library call that failed: for MOSQ_ERR_ERRNO the text comes from
// errno, which a later call may overwrite.
std::string error_text(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

// "Connection Refused: not authorised." -> "not authorised"
std::string refusal_reason(int rc) {
    std::string text = mosquitto_connack_string(rc);
    const std::string prefix = "Connection Refused: ";
    // A text without the prefix is kept, apart from a final full stop.
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::unique_ptr<mosquitto_client> mosquitto_client::create(const publish_settings& settings,
                                                           const std::string& will_topic,
                                                           const std::string& will_payload, std::string& error) {
    static std::once_flag init;
    // The library's global setup must run once per process, however many clients are created and
    // from whichever threads.
    std::call_once(init, [] { mosquitto_lib_init(); });

    mosquitto* m = mosquitto_new(nullptr, true, nullptr);
    if (m == nullptr) {
        error = std::string("cannot set up the MQTT client: ") + std::strerror(errno);
        return nullptr;
    }
    // From here the object owns m, so the early return below destroys it through the destructor.
    std::unique_ptr<mosquitto_client> c(new mosquitto_client(m, settings.target));
    // The callbacks cast this pointer back, so it must be the address of the object itself, which
    // cannot be copied.
    mosquitto_user_data_set(m, c.get());
    mosquitto_threaded_set(m, true);
    mosquitto_connect_callback_set(m, connect_callback);
    mosquitto_publish_callback_set(m, publish_callback);
    mosquitto_log_callback_set(m, log_callback);
    int rc = mosquitto_will_set(m, will_topic.c_str(), static_cast<int>(will_payload.size()), will_payload.data(),
                                1, true);
    // Each step runs only while rc is still a success, so the error reported is that of the first
    // step that failed.
    if (rc == MOSQ_ERR_SUCCESS && !settings.target.user.empty())
        rc = mosquitto_username_pw_set(m, settings.target.user.c_str(),
                                       settings.password.empty() ? nullptr : settings.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && settings.target.tls) {
        if (!settings.ca_file.empty())
            rc = mosquitto_tls_set(m, settings.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
        else
            rc = mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        // False keeps the check of the certificate's name against the host.
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(m, false);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up the MQTT client: " + error_text(rc);
        return nullptr;
    }
    return c;
}

mosquitto_client::~mosquitto_client() { mosquitto_destroy(m_); }

bool mosquitto_client::connect(std::string& error) {
    // Host, port and keepalive are handed over on the first call; a reconnect reuses what the
    // library stored. started_ is set even when that first call fails, so the next try is a
    // reconnect too.
    const int rc = started_ ? mosquitto_reconnect_async(m_)
                            : mosquitto_connect_async(m_, target_.host.c_str(), target_.port, keepalive_s);
    started_ = true;
    if (rc == MOSQ_ERR_SUCCESS) return true;
    error = error_text(rc);
    return false;
}

bool mosquitto_client::run(int timeout_ms, std::string& error) {
    const int rc = mosquitto_loop(m_, timeout_ms, 1);
    if (rc == MOSQ_ERR_SUCCESS) return true;
    // Taken on every failure, TLS or not, so an old complaint is not reported for a later loss.
    const std::string tls = take_tls_reason();
    error = rc == MOSQ_ERR_TLS && !tls.empty() ? tls : error_text(rc);
    return false;
}

// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
// -> "certificate verify failed". Only OpenSSL's lines are kept: they name
// the certificate problem and nothing of the login.
void mosquitto_client::log_callback(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    const std::string line = text;
    if (line.rfind("OpenSSL Error", 0) != 0) return;
    // The reason follows the last colon. In a line without one, rfind gives npos, and npos + 1
    // wraps to 0, so the line is taken from its start.
    const std::size_t colon = line.rfind(':');
    auto* c = static_cast<mosquitto_client*>(self);
    std::lock_guard lock(c->log_mu_);
    c->tls_reason_ = line.substr(colon + 1);
    constexpr std::size_t max_reason = 40;
    if (c->tls_reason_.size() > max_reason) c->tls_reason_.resize(max_reason);
}

std::string mosquitto_client::take_tls_reason() {
    std::lock_guard lock(log_mu_);
    // Reading also empties the field, under the lock that log_callback takes to fill it.
    return std::exchange(tls_reason_, {});
}

bool mosquitto_client::publish(const std::string& topic, const std::string& payload, bool retain, int& mid) {
    // The library fills mid with the number that publish_callback later reports, which lets the
    // caller match an acknowledgement to its message.
    return mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain) ==
           MOSQ_ERR_SUCCESS;
}

void mosquitto_client::disconnect() { mosquitto_disconnect(m_); }

void mosquitto_client::connect_callback(mosquitto*, void* self, int rc) {
    auto* c = static_cast<mosquitto_client*>(self);
    if (c->handler_ != nullptr) c->handler_->on_connack(rc, rc == 0 ? std::string() : refusal_reason(rc));
}

void mosquitto_client::publish_callback(mosquitto*, void* self, int mid) {
    auto* c = static_cast<mosquitto_client*>(self);
    if (c->handler_ != nullptr) c->handler_->on_published(mid);
}

}  // namespace dorvan
