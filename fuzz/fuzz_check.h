#pragma once
// An invariant of a fuzz target: when it breaks, say which and abort, so
// libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

inline void check(bool ok, const char* what = "an invariant of the target") {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}
