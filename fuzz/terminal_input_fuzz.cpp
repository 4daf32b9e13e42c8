// The terminal's bytes through the real terminal_input: a pipe plays the
// terminal, written in pieces the input chooses, and read back either one
// read at a time or through the key reader behind it.
//  - each read takes at most what it asks for, and every byte written comes
//    back once, in order; with nothing waiting a read of no time gives 0;
//  - with output waiting (the watch), the watcher hears that the terminal
//    can take more, told as a hang-up exactly when the watched side is gone;
//  - once the writer closes, the input ends, and stays ended;
//  - through the key reader: only valid key codes, then terminal_lost for
//    good, within a call per byte.
//
// Input: byte 0 the way (bit 0: through the key reader, bit 1: UTF-8,
// bit 2: output waiting, bit 3: the watched side gone); then pieces, each a
// header byte (low nibble: bytes written, high nibble: the read's size)
// and its bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal.h"
#include "terminal/key_reader.h"
#include "terminal/terminal_input.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

struct pipe_pair {
    int r = -1, w = -1;
    pipe_pair() {
        int fds[2];
        check(::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0, "the target cannot make a pipe");
        r = fds[0];
        w = fds[1];
    }
    ~pipe_pair() {
        close_read();
        close_write();
    }
    void close_read() {
        if (r >= 0) ::close(r);
        r = -1;
    }
    void close_write() {
        if (w >= 0) ::close(w);
        w = -1;
    }
};

void write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        check(k > 0, "the target cannot write its pipe");
        p += k;
        n -= static_cast<size_t>(k);
    }
}

// A read of no time, asked again when a signal cut it short: libFuzzer's
// alarm for its time-out interrupts polls now and then, which the console
// answers the same way.
int read_now(terminal_input& source, unsigned char* buf, int n) {
    for (;;) {
        const int r = source.read(buf, n, 0);
        if (r != byte_source::interrupted) return r;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_input in{data, size};
    const uint8_t way = in.byte();
    const bool keys = way & 1, utf8 = way & 2, output_waits = way & 4, watched_gone = way & 8;

    pipe_pair terminal;  // the terminal's side writes, the console's reads
    pipe_pair output;    // the console's output to the terminal, watched
    if (watched_gone) output.close_read();
    terminal_input source(terminal.r);
    int told = 0, told_gone = 0;
    source.watch_output({output.w, [&] { return output_waits; },
                         [&](bool hung_up) {
                             ++told;
                             told_gone += hung_up;
                         }});

    std::string sent, got;
    if (!keys) {
        unsigned char buf[16];
        while (in.left > 0) {
            const uint8_t header = in.byte();
            const size_t n = header & 0x0F;
            const int ask = 1 + (header >> 4);
            std::vector<uint8_t> piece;
            for (size_t i = 0; i < n && in.left > 0; ++i) piece.push_back(in.byte());
            write_all(terminal.w, piece.data(), piece.size());
            sent.append(piece.begin(), piece.end());
            const int before = told;
            const int r = read_now(source, buf, ask);
            check(r >= 0 && r <= ask, "a read beyond its size, or an end of a live terminal");
            if (r == 0) check(sent.size() == got.size(), "bytes waiting and a read of none");
            got.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(r));
            if (output_waits) check(told == before + 1, "the watcher not told the terminal can take more");
            else check(told == before, "the watcher told though no output waits");
        }
        // What is left, then the end.
        terminal.close_write();
        for (int r; (r = read_now(source, buf, sizeof buf)) > 0;) got.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(r));
        check(got == sent, "bytes lost, doubled or out of order");
        check(read_now(source, buf, sizeof buf) == byte_source::ended, "the end of input not told");
        check(read_now(source, buf, sizeof buf) == byte_source::ended, "the end forgotten");
    } else {
        for (const uint8_t* p = in.p; in.left > 0; p = in.p) {
            const size_t n = std::min<size_t>(in.byte() & 0x0F, in.left);
            write_all(terminal.w, p + 1, n);
            in.p += n;
            in.left -= n;
        }
        terminal.close_write();
        key_reader reader(source, utf8, 0);
        bool lost = false;
        for (size_t call = 0; call < 2 * size + 8 && !lost; ++call) {
            const int k = reader.next(0);
            if (k == terminal_lost) {
                lost = true;
            } else if (k != no_key) {
                check((k >= 0 && k <= 255) || is_char_key(k), "a key code neither 0..255 nor a typed character");
            }
        }
        check(lost, "the end of the terminal's input never told");
        check(reader.next(0) == terminal_lost && reader.next(-1) == terminal_lost, "the end forgotten");
    }
    if (output_waits) check(told_gone == 0 || watched_gone, "a live terminal's output told as hung up");
    if (output_waits && watched_gone) check(told == told_gone, "a gone terminal's output told as room");
    return 0;
}
