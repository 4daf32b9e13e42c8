// The key reader against a terminal whose bytes come in pieces at times
// the input says, read through a fake clock: every wait ends at the
// caller's limit (a key test at once), whatever arrives and however it is
// parted; a wait without limit ends with a key or the end of the input;
// every code is a key code; once the input has ended it stays ended.
//
// Input: byte 0 chooses UTF-8; then pieces, each a header byte (low four
// bits: how many bytes; high four: the gap before them, in steps of 40 ms,
// 15 meaning a signal instead of bytes) and its bytes; the caller's limits
// are taken in turn from a byte of the header too.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "console/terminal.h"
#include "terminal/key_reader.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

struct piece {
    int64_t at_ms = 0;  // when it has arrived
    bool signal = false;
    std::vector<unsigned char> bytes;
};

class scripted_source final : public byte_source {
public:
    std::deque<piece> pieces;
    int64_t now = 0;

    int64_t now_ms() override { return now; }
    int read(unsigned char* buf, int n, int timeout_ms) override {
        check(n > 0, "a read of no bytes");
        if (pieces.empty()) return ended;
        piece& p = pieces.front();
        if (timeout_ms >= 0 && p.at_ms > now + timeout_ms) {
            now += timeout_ms;
            return 0;
        }
        if (p.at_ms > now) now = p.at_ms;
        if (p.signal) {
            pieces.pop_front();
            return interrupted;
        }
        const int k = std::min<int>(n, static_cast<int>(p.bytes.size()));
        std::memcpy(buf, p.bytes.data(), static_cast<size_t>(k));
        p.bytes.erase(p.bytes.begin(), p.bytes.begin() + k);
        if (p.bytes.empty()) pieces.pop_front();
        return k;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    scripted_source source;
    std::vector<int> limits;  // the caller's limits, in turn
    int64_t at = 0;
    for (size_t i = 1; i < size;) {
        const unsigned header = data[i++];
        at += (header >> 4) % 15 * 40;
        limits.push_back(header % 7 == 0 ? -1 : header % 7 == 1 ? 0 : static_cast<int>(header % 5) * 150);
        piece p;
        p.at_ms = at;
        p.signal = (header >> 4) == 15;
        if (!p.signal)
            for (size_t n = header & 0x0F; n > 0 && i < size; --n) p.bytes.push_back(data[i++]);
        if (p.signal || !p.bytes.empty()) source.pieces.push_back(std::move(p));
    }
    if (limits.empty()) limits.push_back(0);

    key_reader reader(source, (data[0] & 1) != 0);
    int interrupts = 0;
    reader.on_interrupt = [&] { ++interrupts; };
    bool second_next = false;
    // Enough calls to read every byte, one key per call, and then the end.
    for (size_t call = 0; call < 2 * size + 8; ++call) {
        const int limit = limits[call % limits.size()];
        const int64_t before = source.now;
        const int k = reader.next(limit);
        if (limit >= 0) check(source.now - before <= limit, "a wait past the caller's limit");
        else check(k != no_key, "a wait without limit ended without a key");
        if (k == terminal_lost) {
            check(source.pieces.empty(), "the input taken as ended early");
            check(reader.next(0) == terminal_lost && reader.next(-1) == terminal_lost, "the end forgotten");
            return 0;
        }
        if (k == no_key) continue;
        const bool character = is_char_key(k);
        check((k >= 0 && k <= 255) || character, "a key code neither 0..255 nor a typed character");
        if (second_next) {
            check(k >= 0x80, "a second code below 0x80");
            second_next = false;
        } else if (k == key_extended) {
            second_next = true;
        }
    }
    return 0;
}
