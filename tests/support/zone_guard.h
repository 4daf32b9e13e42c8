#pragma once
// The process's time zone for one test, put back when the guard goes.
#include <time.h>

#include <cstdlib>
#include <string>

namespace dorvan::testing {

class zone_guard {
public:
    // Saves the zone; sets tz when given.
    explicit zone_guard(const char* tz = nullptr) {
        if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
        if (tz != nullptr) use(tz);
    }
    ~zone_guard() {
        if (had_) ::setenv("TZ", saved_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    zone_guard(const zone_guard&) = delete;
    zone_guard& operator=(const zone_guard&) = delete;

    // Another zone while the guard stands.
    void use(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace dorvan::testing
