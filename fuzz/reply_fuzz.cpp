// Fuzzes reply collection together with the value readers and the self-test:
// arbitrary bytes from the device, any screen flags, any earlier buffer text.
//
// Input: byte 0 chooses the screen and the operation, bytes 1..30 are what an
// earlier reply left in rxbuff, the rest is everything the device sends.
#include <cstdint>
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
        case 0: peek_hc11_data(r.link(), r.breaks(), r.s.items.di[0]); break;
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
