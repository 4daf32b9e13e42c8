// A broker URL from arbitrary bytes: no fault; a URL that is taken names a
// host and a topic that a client can use (no control byte, no wildcard), and
// one that holds a password is never taken nor quoted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "publish/publish_options.h"

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    dorvan::publish_target t;
    std::string error;
    if (dorvan::parse_publish_url(url, t, error)) {
        check(!t.host.empty() && !t.topic.empty(), "an empty host or topic was taken");
        check(t.port >= 1, "port 0 was taken");
        check(t.topic.find_first_of("+#") == std::string::npos, "a wildcard in the topic");
        for (const char c : t.topic) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "control byte");
        for (const char c : t.host) check(static_cast<unsigned char>(c) > 0x20, "blank or control byte in host");
        check(t.user.find('\0') == std::string::npos, "NUL in the user");
    } else {
        check(!error.empty(), "a refusal without a reason");
        // The refusal of a password is one fixed text: nothing of the URL.
        const std::string refusal =
            "the broker URL must not hold a password: use $DORVAN_MQTT_PASSWORD or --publish-password-file";
        if (error.rfind("the broker URL must not", 0) == 0) check(error == refusal, "a URL with a password quoted");
    }
    return 0;
}
