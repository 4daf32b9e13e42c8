#pragma once
// Where completed sweeps are published: the --publish options of the console
// and of `dorvan read`, and what they turn into at start-up.
//
//   --publish mqtt://[USER@]HOST[:PORT]/TOPIC    port 1883
//   --publish mqtts://[USER@]HOST[:PORT]/TOPIC   TLS, port 8883; the broker's
//                                                name is checked against its
//                                                certificate
//   --publish-ca FILE              the CA that signed the broker's certificate
//                                  (default: the system's CAs); mqtts only
//   --publish-password-file FILE   the password: the file's first line
//   --publish-every SECONDS        at most one sweep (the latest) per
//                                  interval; default: every sweep
// HOST is a name or an address, an IPv6 address in brackets ([::1]). USER
// and TOPIC may hold %XX escapes; TOPIC may hold '/', but not the wildcards
// '+' and '#', and is not under '$' (the broker's own); both are UTF-8.
// The scheme's letters may be of either case. A password in the URL is
// refused: it would stand in the process list; a URL quoted in a message
// has what may be one (before its '@') written as "…". Without --publish-password-file the password is
// $DORVAN_MQTT_PASSWORD, when set; a password is only sent with a user.
#include <cstdint>
#include <string>

#include "cli/arg_scanner.h"

namespace dorvan {

struct publish_options {
    std::string url;            // empty: nothing is published
    std::string ca_file;        // --publish-ca
    std::string password_file;  // --publish-password-file
    double every_s = 0;         // --publish-every; 0: every sweep
};

struct publish_target {
    bool tls = false;
    std::string user;  // empty: no login
    std::string host;  // without the brackets
    uint16_t port = 0;
    std::string topic;
};

// The names this module handles ("--publish", ...).
bool is_publish_option(const std::string& name);

// Takes the value of the current option (one of is_publish_option) into
// `out`; false with a one-line reason in `error` for a missing value or a
// URL that is not one.
bool take_publish_option(arg_scanner& sc, publish_options& out, std::string& error);

// False with a one-line reason naming the URL for one that cannot be used.
bool parse_publish_url(const std::string& url, publish_target& out, std::string& error);

// Everything the publisher needs to log in.
struct publish_settings {
    publish_target target;
    std::string ca_file;   // empty: the system's CAs (mqtts)
    std::string ca_pem;    // the CA file's certificates, read at start-up
    std::string password;  // empty: none
    std::string host_name; // this machine's, for the client id
    double every_s = 0;
    // Said once on standard error at start-up: a password that would go
    // to the broker in clear.
    std::string warning;
};

// The client id: "dorvan-HOST-" and eight hex digits of a hash of the
// topic, the same for every run of a bench on a topic, so that a broker's
// log tells benches apart and a console started again takes its place.
std::string publish_client_id(const std::string& host_name, const std::string& topic);

// At start-up: the URL parsed, the CA file read and parsed (one or more
// PEM certificates: a directory, an empty file, another text or a key is
// refused), the password read. False
// with a one-line reason (which never holds the password) for a bad command
// line. `env_password` is $DORVAN_MQTT_PASSWORD or null.
bool prepare_publish(const publish_options& opt, const char* env_password, publish_settings& out,
                     std::string& error);

}  // namespace dorvan
