// The look at a broker's packets before libmosquitto may read them, from
// arbitrary bytes arriving in pieces the input chooses.
//
// Checked against a decoder of MQTT fixed headers of the target's own:
//  - "take" only when the packets the library will read are all whole, none
//    a PUBLISH, none announcing more than max_incoming_packet, each length
//    in at most four bytes;
//  - "drop" exactly when the first such fault comes before the bytes run
//    out, its reason printable and naming the fault;
//  - "wait" otherwise, asking for more bytes than are waiting (so the poll
//    that follows cannot wake at once again) and no more than the next
//    header or packet needs.
// Then the client's loop is played: bytes come in pieces, and on "take" the
// library is modelled as reading its packets, so it never reads a byte the
// check has not passed, and the check always starts at a packet boundary.
//
// Input: byte 0 the packets the library reads at once (1-4); then pieces,
// each a length byte (how many of the bytes that follow arrive next) and
// the bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "publish/mosquitto_client.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

struct reference {
    incoming_check::verdict what;
    std::size_t need;        // for wait: the bytes the next step needs
    std::size_t consumed;    // for take: the bytes of the packets
    std::string fault;       // for drop: which
};

reference decode(const std::vector<uint8_t>& b, std::size_t packets) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < packets; ++k) {
        if (pos >= b.size()) return {incoming_check::wait, pos + 2, 0, {}};
        if ((b[pos] & 0xF0) == 0x30) return {incoming_check::drop, 0, 0, "message"};
        std::size_t length = 0, multiplier = 1, used = 0;
        for (;;) {
            if (used == 4) return {incoming_check::drop, 0, 0, "malformed"};
            if (pos + 1 + used >= b.size()) return {incoming_check::wait, pos + 2 + used, 0, {}};
            const uint8_t d = b[pos + 1 + used];
            length += (d & 0x7F) * multiplier;
            multiplier *= 128;
            ++used;
            if ((d & 0x80) == 0) break;
        }
        if (length > max_incoming_packet) return {incoming_check::drop, 0, 0, "announced"};
        pos += 1 + used + length;
        if (pos > b.size()) return {incoming_check::wait, pos, 0, {}};
    }
    return {incoming_check::take, 0, pos, {}};
}

void agree(const std::vector<uint8_t>& waiting, std::size_t packets, const incoming_check& got, const reference& want) {
    check(got.what == want.what, "the verdict differs from the reference decoder's");
    switch (want.what) {
    case incoming_check::take:
        check(got.reason.empty(), "a take with a reason");
        break;
    case incoming_check::wait:
        check(got.wait_for > waiting.size(), "a wait for bytes that are already there (the poll would spin)");
        check(got.wait_for == want.need, "a wait for other than what the next step needs");
        check(got.wait_for <= packets * (max_incoming_packet + 5), "a wait beyond what the packets can need");
        break;
    case incoming_check::drop:
        check(!got.reason.empty() && printable_message(got.reason), "a drop without a printable reason");
        if (want.fault == "message") check(got.reason.find("message") != std::string::npos, "a PUBLISH not named");
        if (want.fault == "malformed") check(got.reason.find("malformed") != std::string::npos, "a bad length not named");
        if (want.fault == "announced") check(got.reason.find("announced") != std::string::npos, "a size not named");
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    const std::size_t packets = 1 + in.byte() % 4;

    // The whole input after the count, at once; over MQTT 5 the same, or a
    // drop for a property the protocol does not define in a whole packet.
    {
        const std::vector<uint8_t> all(in.p, in.p + in.left);
        const incoming_check v3 = check_incoming(all.data(), all.size(), packets);
        agree(all, packets, v3, decode(all, packets));
        const incoming_check v5 = check_incoming(all.data(), all.size(), packets, true);
        if (v5.what != v3.what || v5.reason != v3.reason || v5.wait_for != v3.wait_for)
            check(v5.what == incoming_check::drop && v5.reason == "a packet with a property MQTT 5 does not define",
                  "over MQTT 5 a verdict other than for a property");
    }

    // The client's loop: what is waiting on the socket, checked as each
    // piece arrives; a take lets the library read its packets.
    std::vector<uint8_t> waiting;
    uint64_t taken_packets = 0;
    while (in.left > 0) {
        const std::size_t piece = in.byte();
        for (std::size_t i = 0; i < piece && in.left > 0; ++i) waiting.push_back(in.byte());
        for (;;) {
            const incoming_check got = check_incoming(waiting.data(), waiting.size(), packets);
            const reference want = decode(waiting, packets);
            agree(waiting, packets, got, want);
            if (got.what == incoming_check::drop) return 0;  // the link is dropped
            if (got.what == incoming_check::wait) break;     // asleep until more comes
            check(want.consumed <= waiting.size(), "the library let read beyond what was checked");
            waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(want.consumed));
            taken_packets += packets;
            check(taken_packets <= size, "more packets than the input could hold");
        }
    }
    return 0;
}
