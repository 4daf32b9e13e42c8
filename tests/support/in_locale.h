#pragma once
// Runs a test in the given locale and puts the previous one back.
#include <clocale>
#include <string>

namespace dorvan::testing {

class in_locale {
public:
    explicit in_locale(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~in_locale() { std::setlocale(LC_ALL, old_.c_str()); }
    in_locale(const in_locale&) = delete;
    in_locale& operator=(const in_locale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

}  // namespace dorvan::testing
