#pragma once
// One row of the speed table bench/run prints, and the number formatting its
// cells use: every benchmark program writes the same four columns.
#include <cstdio>
#include <string>

namespace dorvan::bench {

inline void row(const std::string& measure, const std::string& value, const std::string& target,
                const std::string& verdict) {
    std::printf("%-44s | %-30s | %-8s | %s\n", measure.c_str(), value.c_str(), target.c_str(), verdict.c_str());
    std::fflush(stdout);
}

inline std::string fmt(const char* f, double a, double b = 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

}  // namespace dorvan::bench
