// Fuzzes reply collection together with the value readers and the self-test:
// arbitrary bytes from the device, any screen flags, any earlier buffer text.
//
// Checks: the buffer stays terminated and its index in bounds; without a
// prompt nothing is taken; an HC11 word read in step is the hex of the
// device's bytes after the echo (line breaks dropped, or blanks on the
// fault screen), as the monitor sent it.
//
// Input: byte 0 chooses the screen and the operation, bytes 1..30 are what an
// earlier reply left in rxbuff, the rest is everything the device sends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "device/comm_self_test.h"
#include "device/value_readers.h"
#include "serial/exchange_steps.h"
#include "support/test_session.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

// The word at the start of the device's reply to "a0104\r" (its bytes after
// the six echoes, up to the prompt, as much as the link keeps), read as the
// monitor's hex text is read, as formatted input reads "%04x": line breaks
// dropped or as blanks, leading white space skipped, then a number of at
// most four characters.
// False when there is none.
bool word_after_echo(std::string_view device, bool breaks_as_blanks, uint16_t& word) {
    std::string reply;
    for (const char c : device.substr(6)) {
        if (c == '?') break;
        if (c == '\r' || c == '\n') {
            if (breaks_as_blanks) reply += ' ';
        } else {
            reply += c;
        }
    }
    // The link keeps the first 30 characters of a reply; the word is read
    // from what it kept.
    if (reply.size() > 30) reply.resize(30);
    unsigned v = 0;
    if (std::sscanf(reply.c_str(), "%04x", &v) != 1) return false;
    word = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    testing::test_rig r;
    const uint8_t control = data[0];
    // Bit 0: the fault screen's replies, which keep line breaks as blanks.
    r.s.flags.fwords_flag = control & 1;
    r.s.regions.err_msg_row = 20;
    r.s.regions.diag_row = 10;
    r.s.items.num_data_items = 1;
    r.s.items.di[0].address = 0x0104;
    r.s.items.di[0].data = 0x5a5a;
    for (int i = 0; i < 4; ++i) r.s.device.fwords[i] = 0x1111;

    const size_t old = size - 1 < 30 ? size - 1 : 30;
    std::memcpy(link_buffers(r.link()).rxbuff, data + 1, old);
    link_buffers(r.link()).rxbuff[30] = '\0';
    const std::string_view device(reinterpret_cast<const char*>(data) + 1 + old, size - 1 - old);
    // The device's bytes arrive once the first character has gone out, as
    // anything waiting before a command is discarded.
    r.port.responder = [device, first = true](uint8_t, std::deque<uint8_t>& in) mutable {
        if (!first) return;
        first = false;
        for (unsigned char c : device) in.push_back(c);
    };
    // Without a prompt anywhere no reply can complete.
    const bool prompt = device.find('?') != std::string_view::npos;

    std::string verdicts;
    r.term.on_idle = [&] {
        verdicts += r.screen().row_text(12);
        r.term.type("\r");
    };

    switch ((control >> 2) & 3) {
        case 0: {
            const bool read = peek_hc11_data(r.link(), r.breaks(), r.s.items.di[0]);
            // In step from the first byte on: the six echoes are the device's
            // first six bytes, and the reply follows them.
            if (read && device.size() >= 6 && (device[0] == 'a' || device[0] == 'A')) {
                uint16_t word = 0;
                check(word_after_echo(device, r.s.flags.fwords_flag != 0, word), "a word read from a reply without one");
                check(r.s.items.di[0].data == word, "the word stored is not the hex the device sent after the echo");
            }
            break;
        }
        case 1: peek_tms_data(r.link(), r.pace, r.breaks(), r.s.items.di[0]); break;
        case 2: peek_fwords(r.link(), r.breaks(), r.s.device.fwords); break;
        case 3: r.self_test(); break;
    }

    check(link_buffers(r.link()).rxbuff[rxbuff_size - 1] == '\0');
    check(link_buffers(r.link()).rx_index >= 0 && link_buffers(r.link()).rx_index < rxbuff_size);
    if (!prompt) {
        check(r.s.items.di[0].data == 0x5a5a);
        for (int i = 0; i < 4; ++i) check(r.s.device.fwords[i] == 0x1111);
        check(verdicts.find("PASS") == std::string::npos);
    }
    return 0;
}
