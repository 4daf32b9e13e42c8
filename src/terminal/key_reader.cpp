#include "terminal/key_reader.h"

#include <algorithm>

#include "console/terminal.h"

namespace dorvan {

int key_reader::next(int timeout_ms) {
    const int64_t until = timeout_ms < 0 ? -1 : source_.now_ms() + timeout_ms;
    bool looked = false;  // a key test still looks once at what has come
    for (;;) {
        if (!keys_.empty()) {
            const int k = keys_.front();
            keys_.pop_front();
            return k;
        }
        if (ended_) return terminal_lost;
        const int64_t now = source_.now_ms();
        // The time for the rest is up: what has come by now still counts.
        const bool rest_due = decoder_.pending() && now >= rest_until_;
        if (!rest_due && looked && until >= 0 && now >= until) return no_key;
        looked = true;

        int64_t wait = until < 0 ? -1 : std::max<int64_t>(until - now, 0);
        if (decoder_.pending()) {
            const int64_t rest = std::max<int64_t>(rest_until_ - now, 0);
            wait = wait < 0 ? rest : std::min(wait, rest);
        }
        if (take(static_cast<int>(wait)) == 0 && rest_due) decoder_.expire(keys_);
    }
}

int key_reader::take(int wait_ms) {
    unsigned char buf[64];
    const int n = source_.read(buf, sizeof buf, wait_ms);
    if (n == byte_source::ended) {
        // Part of a sequence cut off by the end is no key to act on.
        ended_ = true;
    } else if (n == byte_source::interrupted) {
        if (on_interrupt) on_interrupt();
    } else {
        for (int i = 0; i < n; ++i) decoder_.feed(buf[i], keys_);
        if (n > 0 && decoder_.pending()) rest_until_ = source_.now_ms() + wait_ms_;
    }
    return n;
}

}  // namespace dorvan
