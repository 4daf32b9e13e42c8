#include "publish/mosquitto_client.h"

#include <mosquitto.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
std::string v3_refusal(int rc) {
    std::string text = mosquitto_connack_string(rc);
    const std::string prefix = "Connection Refused: ";
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// An MQTT 5 reason code as the operator reads it: "not authorised",
// "bad user name or password", ...
std::string v5_reason(int rc) {
    switch (rc) {
    case MQTT_RC_NOT_AUTHORIZED: return "not authorised";
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD: return "bad user name or password";
    default: break;
    }
    std::string text = mosquitto_reason_string(rc);
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// What a failed check of the broker's certificate means to the operator,
// short enough to stand whole in the error-message slot.
std::string verify_cause(long code) {
    switch (code) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return "certificate expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "certificate not yet valid";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return "certificate of an unknown CA";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return "certificate for another name";
    default: return std::string("certificate: ") + X509_verify_cert_error_string(code);
    }
}

bool is_ip_address(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// A variable byte integer of MQTT at data[at]: its value, and at moved past
// it. False when it runs past `end` or over four bytes.
bool read_varint(const unsigned char* data, std::size_t end, std::size_t& at, std::size_t& value) {
    value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (at >= end) return false;
        const unsigned char b = data[at++];
        value |= static_cast<std::size_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// The size of a property's value after its identifier at data[at], by the
// identifier's type; 0 (with `known` false) for an identifier MQTT 5 does
// not define. Strings, binary data and string pairs are measured from
// their length fields; a value that runs past `end` is measured as
// running past it.
std::size_t property_value_size(unsigned id, const unsigned char* data, std::size_t at, std::size_t end, bool& known) {
    known = true;
    const auto counted = [&](std::size_t from) -> std::size_t {  // a two-byte length and the bytes
        if (from + 2 > end) return end - at + 1;
        return from - at + 2 + (std::size_t{data[from]} << 8 | data[from + 1]);
    };
    switch (id) {
    case MQTT_PROP_PAYLOAD_FORMAT_INDICATOR:
    case MQTT_PROP_REQUEST_PROBLEM_INFORMATION:
    case MQTT_PROP_REQUEST_RESPONSE_INFORMATION:
    case MQTT_PROP_MAXIMUM_QOS:
    case MQTT_PROP_RETAIN_AVAILABLE:
    case MQTT_PROP_WILDCARD_SUB_AVAILABLE:
    case MQTT_PROP_SUBSCRIPTION_ID_AVAILABLE:
    case MQTT_PROP_SHARED_SUB_AVAILABLE: return 1;
    case MQTT_PROP_SERVER_KEEP_ALIVE:
    case MQTT_PROP_RECEIVE_MAXIMUM:
    case MQTT_PROP_TOPIC_ALIAS_MAXIMUM:
    case MQTT_PROP_TOPIC_ALIAS: return 2;
    case MQTT_PROP_MESSAGE_EXPIRY_INTERVAL:
    case MQTT_PROP_SESSION_EXPIRY_INTERVAL:
    case MQTT_PROP_WILL_DELAY_INTERVAL:
    case MQTT_PROP_MAXIMUM_PACKET_SIZE: return 4;
    case MQTT_PROP_SUBSCRIPTION_IDENTIFIER: {
        std::size_t after = at, ignored = 0;
        return read_varint(data, end, after, ignored) ? after - at : end - at + 1;
    }
    case MQTT_PROP_CONTENT_TYPE:
    case MQTT_PROP_RESPONSE_TOPIC:
    case MQTT_PROP_CORRELATION_DATA:
    case MQTT_PROP_ASSIGNED_CLIENT_IDENTIFIER:
    case MQTT_PROP_AUTHENTICATION_METHOD:
    case MQTT_PROP_AUTHENTICATION_DATA:
    case MQTT_PROP_RESPONSE_INFORMATION:
    case MQTT_PROP_SERVER_REFERENCE:
    case MQTT_PROP_REASON_STRING: return counted(at);
    case MQTT_PROP_USER_PROPERTY: {
        const std::size_t name = counted(at);
        return at + name > end ? name : counted(at + name);
    }
    default: known = false; return 0;
    }
}

// Where the properties of an MQTT 5 packet from the broker start in its
// body of `length` bytes, by its type; false when it has none there.
bool properties_at(unsigned type, std::size_t length, std::size_t& at) {
    switch (type << 4) {
    case CMD_CONNACK: at = 2; return true;  // flags, reason code
    case CMD_PUBACK:
    case CMD_PUBREC:
    case CMD_PUBREL:
    case CMD_PUBCOMP: at = 3; return length > 3;  // packet id, reason code when there
    case CMD_SUBACK:
    case CMD_UNSUBACK: at = 2; return true;  // packet id
    case CMD_DISCONNECT:
    case CMD_AUTH: at = 1; return length > 1;  // reason code when there
    default: return false;
    }
}

// Whether every property identifier in the packet's body is one MQTT 5
// defines. The library (2.0) aborts the whole program on one it does not
// know, so such a packet never reaches it. The library reads properties
// as far as the packet goes, whatever their section's length says, so
// they are looked at to the packet's end (nothing follows them in what a
// broker may send a client that subscribed to nothing); a value that runs
// past the packet is the library's to refuse, as it does.
bool properties_known(unsigned type, const unsigned char* body, std::size_t length) {
    std::size_t at = 0;
    if (!properties_at(type, length, at) || at >= length) return true;
    std::size_t size = 0;
    if (!read_varint(body, length, at, size) || size == 0) return true;
    while (at < length) {
        std::size_t id = 0;
        if (!read_varint(body, length, at, id)) return true;
        bool known = false;
        const std::size_t value = property_value_size(static_cast<unsigned>(id), body, at, length, known);
        if (!known) return false;
        if (value > length - at) return true;
        at += value;
    }
    return true;
}

}  // namespace

incoming_check check_incoming(const unsigned char* data, std::size_t size, std::size_t packets, bool v5) {
    constexpr unsigned publish_type = 3;
    constexpr std::size_t max_length_bytes = 4;
    std::size_t pos = 0;
    for (std::size_t count = 0; count < packets; ++count) {
        if (pos >= size) return {incoming_check::wait, pos + 2, {}};
        const unsigned type = data[pos] >> 4;
        if (type == publish_type)
            return {incoming_check::drop, 0, "the broker sent a message to a client that subscribed to nothing"};
        std::size_t length = 0;
        std::size_t i = 1;
        for (;; ++i) {
            if (i > max_length_bytes) return {incoming_check::drop, 0, "a malformed packet"};
            if (pos + i >= size) return {incoming_check::wait, pos + i + 1, {}};
            length |= static_cast<std::size_t>(data[pos + i] & 0x7F) << (7 * (i - 1));
            if ((data[pos + i] & 0x80) == 0) break;
        }
        if (length > max_incoming_packet)
            return {incoming_check::drop, 0, "a packet of " + std::to_string(length) + " bytes announced"};
        const std::size_t body = pos + i + 1;
        pos = body + length;
        if (pos > size) return {incoming_check::wait, pos, {}};
        if (v5 && !properties_known(type, data + body, length))
            return {incoming_check::drop, 0, "a packet with a property MQTT 5 does not define"};
    }
    return {incoming_check::take, 0, {}};
}

// The library's callbacks, on the thread in run().
struct mosquitto_callbacks {
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
    // -> "certificate verify failed". Only OpenSSL's lines are kept: they name
    // the certificate problem and nothing of the login. The library also tells
    // of a PUBLISH it received before it keeps it: the earliest word of one.
    static void log(mosquitto*, void* self, int level, const char* text) {
        if (text == nullptr) return;
        auto* c = static_cast<mosquitto_client*>(self);
        const std::string line = text;
        if (line.find(" received PUBLISH ") != std::string::npos) {
            c->unexpected_ = true;
            return;
        }
        if (level != MOSQ_LOG_ERR || line.rfind("OpenSSL Error", 0) != 0) return;
        const std::size_t colon = line.rfind(':');
        std::lock_guard lock(c->log_mu_);
        if (c->tls_cause_known_) return;
        c->tls_reason_ = line.substr(colon + 1);
        constexpr std::size_t max_reason = 40;
        if (c->tls_reason_.size() > max_reason) c->tls_reason_.resize(max_reason);
    }

    static void connack(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
        auto* c = static_cast<mosquitto_client*>(self);
        if (c->v5_ && (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION)) {
            c->v5_ = false;
            c->fell_back_ = true;
            return;
        }
        if (c->handler_ == nullptr) return;
        if (rc == 0) c->handler_->on_connack(0, {});
        else c->handler_->on_connack(rc, c->v5_ ? v5_reason(rc) : v3_refusal(rc));
    }

    static void puback(mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
        auto* c = static_cast<mosquitto_client*>(self);
        if (c->outstanding_ > 0) --c->outstanding_;
        if (c->handler_ != nullptr) c->handler_->on_published(mid, reason >= 0x80 ? v5_reason(reason) : std::string());
    }

    static void message(mosquitto*, void* self, const mosquitto_message*, const mosquitto_property*) {
        static_cast<mosquitto_client*>(self)->unexpected_ = true;
    }

    // OpenSSL's check of each certificate of the chain: the first failure is
    // kept as the cause.
    static int verify(int ok, X509_STORE_CTX* store) {
        if (ok != 0) return ok;
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* c = ssl != nullptr ? static_cast<mosquitto_client*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
        if (c != nullptr) {
            std::lock_guard lock(c->log_mu_);
            c->tls_reason_ = verify_cause(X509_STORE_CTX_get_error(store));
            c->tls_cause_known_ = true;
        }
        return ok;
    }
};

std::unique_ptr<mosquitto_client> mosquitto_client::create(const publish_settings& settings,
                                                           const std::string& will_topic,
                                                           const std::string& will_payload, std::string& error) {
    static std::once_flag init;
    std::call_once(init, [] { mosquitto_lib_init(); });
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        error = std::string("cannot set up the MQTT client: ") + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<mosquitto_client> c(new mosquitto_client(settings, will_topic, will_payload, wake));
    // Made once here too, so that settings the library refuses are told at
    // start-up.
    if (settings.target.tls && !c->make_tls(error)) return nullptr;
    if (!c->make_handle(error)) return nullptr;
    return c;
}

bool mosquitto_client::make_tls(std::string& error) {
    tls_ = SSL_CTX_new(TLS_client_method());
    bool ok = tls_ != nullptr && SSL_CTX_set_min_proto_version(tls_, TLS1_2_VERSION) == 1;
    if (ok && settings_.ca_pem.empty()) {
        ok = SSL_CTX_set_default_verify_paths(tls_) == 1;
    } else if (ok) {
        X509_STORE* store = SSL_CTX_get_cert_store(tls_);
        BIO* bio = BIO_new_mem_buf(settings_.ca_pem.data(), static_cast<int>(settings_.ca_pem.size()));
        int taken = 0;
        while (bio != nullptr) {
            X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            if (cert == nullptr) break;
            if (X509_STORE_add_cert(store, cert) == 1) ++taken;
            X509_free(cert);
        }
        BIO_free(bio);
        ok = taken > 0;
    }
    if (ok) {
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(tls_);
        const std::string& host = settings_.target.host;
        ok = is_ip_address(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                 : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    }
    ERR_clear_error();
    if (!ok) {
        error = "cannot set up TLS for the broker";
        return false;
    }
    SSL_CTX_set_app_data(tls_, this);
    SSL_CTX_set_verify(tls_, SSL_VERIFY_PEER, mosquitto_callbacks::verify);
    return true;
}

bool mosquitto_client::make_handle(std::string& error) {
    if (m_ != nullptr) mosquitto_destroy(m_);
    m_ = mosquitto_new(publish_client_id(settings_.host_name, settings_.target.topic).c_str(), true, this);
    if (m_ == nullptr) {
        error = std::string("cannot set up the MQTT client: ") + std::strerror(errno);
        return false;
    }
    unexpected_ = false;
    outstanding_ = 0;
    low_water_ = 1;
    mosquitto_threaded_set(m_, true);
    mosquitto_connect_v5_callback_set(m_, mosquitto_callbacks::connack);
    mosquitto_publish_v5_callback_set(m_, mosquitto_callbacks::puback);
    mosquitto_message_v5_callback_set(m_, mosquitto_callbacks::message);
    mosquitto_log_callback_set(m_, mosquitto_callbacks::log);
    int rc = mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, v5_ ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // We subscribe to nothing: one message held at most.
    if (rc == MOSQ_ERR_SUCCESS && v5_) rc = mosquitto_int_option(m_, MOSQ_OPT_RECEIVE_MAXIMUM, 1);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_will_set(m_, will_topic_.c_str(), static_cast<int>(will_payload_.size()),
                                will_payload_.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.target.user.empty())
        rc = mosquitto_username_pw_set(m_, settings_.target.user.c_str(),
                                       settings_.password.empty() ? nullptr : settings_.password.c_str());
    // Our context as it is: the library adds none of its defaults to it.
    if (rc == MOSQ_ERR_SUCCESS && tls_ != nullptr) rc = mosquitto_void_option(m_, MOSQ_OPT_SSL_CTX, tls_);
    if (rc == MOSQ_ERR_SUCCESS && tls_ != nullptr) rc = mosquitto_int_option(m_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up the MQTT client: " + error_text(rc);
        return false;
    }
    return true;
}

mosquitto_client::~mosquitto_client() {
    if (m_ != nullptr) mosquitto_destroy(m_);
    if (tls_ != nullptr) SSL_CTX_free(tls_);
    ::close(wake_fd_);
}

bool mosquitto_client::connect(std::string& error) {
    if (!make_handle(error)) return false;
    const int rc = mosquitto_connect_async(m_, settings_.target.host.c_str(), settings_.target.port, keepalive_s);
    if (rc == MOSQ_ERR_SUCCESS) return true;
    // The handshake may have been made and refused inside the call already.
    error = failure_text(rc);
    return false;
}

bool mosquitto_client::run(int timeout_ms, std::string& error) {
    const int sock = mosquitto_socket(m_);
    if (sock < 0) {
        error = error_text(MOSQ_ERR_NO_CONN);
        return false;
    }
    pollfd fds[2] = {{sock, static_cast<short>(POLLIN | POLLRDHUP | (mosquitto_want_write(m_) ? POLLOUT : 0)), 0},
                     {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
        error = std::strerror(errno);
        return false;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
    // The library moves what is ready now, without waiting. Over TLS the
    // bytes cannot be looked at before the library reads them.
    int rc = MOSQ_ERR_SUCCESS;
    if (tls_ != nullptr) {
        rc = mosquitto_loop(m_, 0, 1);
    } else {
        if ((fds[0].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            std::string fault;
            if (!read_checked(sock, (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0, rc, fault)) {
                if (handler_ != nullptr) handler_->on_unexpected_message();
                error = fault;
                return false;
            }
        }
        if (rc == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT) != 0 && mosquitto_socket(m_) >= 0)
            rc = mosquitto_loop_write(m_, 1);
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_) >= 0) rc = mosquitto_loop_misc(m_);
    }
    if (fell_back_) {
        fell_back_ = false;
        return connect(error);
    }
    if (unexpected_) {
        if (handler_ != nullptr) handler_->on_unexpected_message();
        error = "the broker sent a message to a client that subscribed to nothing";
        return false;
    }
    if (rc == MOSQ_ERR_SUCCESS) return true;
    error = failure_text(rc);
    return false;
}

std::string mosquitto_client::failure_text(int rc) {
    // The TLS check's cause, or OpenSSL's words, over the library's "A TLS
    // error occurred".
    std::string tls = take_tls_reason();
    return !tls.empty() ? tls : error_text(rc);
}

// The library reads as many packets in one call as it has QoS 1 messages
// out (at least one), and takes a packet's whole announced length into
// memory as soon as it has its fixed header. So it is let read only when
// that many whole packets are waiting, each checked here first: it then
// stops at a packet boundary, and the next look starts at a header. While
// fewer are waiting, the socket wakes the poll only when the bytes they
// need have come.
bool mosquitto_client::read_checked(int sock, bool hung_up, int& rc, std::string& fault) {
    const std::size_t packets = std::max<std::size_t>(outstanding_, 1);
    int waiting = 0;
    if (::ioctl(sock, FIONREAD, &waiting) != 0 || waiting <= 0) {
        rc = mosquitto_loop_read(m_, 1);  // the end of the link or its error
        return true;
    }
    const std::size_t most = packets * (max_incoming_packet + 5);
    peeked_.resize(std::min(static_cast<std::size_t>(waiting), most));
    const ssize_t n = ::recv(sock, peeked_.data(), peeked_.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) {
        rc = mosquitto_loop_read(m_, 1);
        return true;
    }
    const incoming_check check = check_incoming(peeked_.data(), static_cast<std::size_t>(n), packets, v5_);
    if (check.what == incoming_check::drop) {
        fault = check.reason;
        return false;
    }
    // The broker sends no more: what is waiting is all the library can take.
    if (check.what == incoming_check::take || hung_up) {
        set_low_water(sock, 1);
        rc = mosquitto_loop_read(m_, 1);
        return true;
    }
    if (!set_low_water(sock, check.wait_for)) rc = MOSQ_ERR_ERRNO;
    return true;
}

bool mosquitto_client::set_low_water(int sock, std::size_t bytes) {
    const int value = static_cast<int>(bytes);
    if (value == low_water_) return true;
    if (::setsockopt(sock, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value) != 0) return false;
    low_water_ = value;
    return true;
}

std::string mosquitto_client::take_tls_reason() {
    std::lock_guard lock(log_mu_);
    tls_cause_known_ = false;
    return std::exchange(tls_reason_, {});
}

bool mosquitto_client::publish(const std::string& topic, const std::string& payload, bool retain, int& mid,
                               std::string& error) {
    const int rc =
        mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
    if (rc == MOSQ_ERR_SUCCESS) {
        ++outstanding_;
        return true;
    }
    error = rc == MOSQ_ERR_OVERSIZE_PACKET ? "the sweep is larger than the broker takes" : error_text(rc);
    return false;
}

void mosquitto_client::disconnect() { mosquitto_disconnect(m_); }

void mosquitto_client::thread_done() { OPENSSL_thread_stop(); }

void mosquitto_client::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

}  // namespace dorvan
