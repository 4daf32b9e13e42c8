// Fuzzes what a network port does with the bytes a server sends: the
// telnet/RFC 2217 decoder together with the port's receive buffer, driven
// as the port drives them (reads of what room there is, bytes taken one by
// one, discards, new connections), with the server's bytes cut anywhere.
//
// Input: byte 0 bit 0 chooses rfc2217:// (telnet) or socket:// (raw); then
// operations, each an operation byte and its operands.
//
// Checks: the buffer never holds more than its limit; every byte of the
// device comes out once, in order, whether taken or discarded, and is what
// the same server bytes give when decoded one at a time, and what a small
// telnet decoder of the test's own takes out of them (a NUL after a CR may
// be dropped, as the NVT rule does once the server refuses binary mode); a raw port passes
// the bytes unchanged; the answers sent back stay within the negotiation
// window of each connection; a discard reports what it threw away.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "serial/receive_buffer.h"
#include "serial/telnet_codec.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {


// The telnet stream's data bytes by the protocol's grammar alone: IAC IAC
// is a data 255; IAC and a verb (WILL, WONT, DO, DONT) take an option byte;
// IAC SB runs to IAC SE, with IAC IAC inside it a 255 of the subnegotiation
// and any other command ending it and counting; any other IAC command is
// two bytes.
struct reference_decoder {
    enum { data, iac, option, sb_option, sb, sb_iac } state = data;

    void decode(uint8_t b, std::string& out) {
        switch (state) {
            case data:
                if (b == telnet::iac) state = iac;
                else out += static_cast<char>(b);
                break;
            case iac:
                if (b == telnet::iac) {
                    out += static_cast<char>(b);
                    state = data;
                } else if (b >= telnet::will) {
                    state = option;
                } else if (b == telnet::sb) {
                    state = sb_option;
                } else {
                    state = data;
                }
                break;
            case option: state = data; break;
            case sb_option: state = sb; break;
            case sb:
                if (b == telnet::iac) state = sb_iac;
                break;
            case sb_iac:
                if (b == telnet::iac) state = sb;
                else if (b == telnet::se) state = data;
                else {
                    state = iac;
                    decode(b, out);
                }
                break;
        }
    }
};

// The codec's data bytes against the reference's: the same, but that after
// a CR the first of the NULs that follow it may be left out.
bool same_data(const std::string& codec, const std::string& reference) {
    size_t i = 0, j = 0;
    const auto nuls_at = [](const std::string& s, size_t k) {
        size_t n = 0;
        while (k + n < s.size() && s[k + n] == '\0') ++n;
        return n;
    };
    while (j < reference.size()) {
        if (i >= codec.size() || codec[i] != reference[j]) return false;
        ++i;
        ++j;
        if (reference[j - 1] != '\r') continue;
        const size_t in_codec = nuls_at(codec, i), in_reference = nuls_at(reference, j);
        if (in_codec != in_reference && in_codec + 1 != in_reference) return false;
        i += in_codec;
        j += in_reference;
    }
    return i == codec.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t mode = 0;
    if (!in.take(mode)) return 0;
    const bool telnet = mode & 1;

    rfc2217_codec codec;           // the port's
    rfc2217_codec one_at_a_time;   // the same server bytes, one by one
    reference_decoder reference;   // and by the grammar alone
    std::string by_grammar;        // its data bytes
    receive_buffer buffer;
    std::string raw_total;         // every byte off the wire (raw mode)
    std::string expected;          // the device's bytes, by the reference
    std::string out;               // taken or discarded, in order
    size_t reply_on_connection = 0;
    // The longest answer to one request: WILL COM-PORT-OPTION and the line
    // settings again.
    rfc2217_codec probe;
    probe.opening();
    const size_t reply_limit = max_option_requests * (3 + probe.line_settings().size());

    const auto new_connection = [&] {
        codec.opening();
        one_at_a_time.opening();
        reference = reference_decoder{};
        by_grammar.clear();
        buffer.clear();
        expected.clear();
        out.clear();
        raw_total.clear();
        reply_on_connection = 0;
    };
    if (telnet) new_connection();

    for (uint8_t op = 0; in.take(op);) {
        uint8_t n = 0;
        switch (op % 5) {
            case 0: {  // bytes off the wire, as many as there is room for
                in.take(n);
                const size_t room = buffer.room();
                size_t len = n < room ? n : room;
                if (len > in.left) len = in.left;
                const std::string_view raw(reinterpret_cast<const char*>(in.p), len);
                in.p += len;
                in.left -= len;
                const std::string r = buffer.absorb(raw, telnet ? &codec : nullptr);
                check(buffer.pending() <= receive_limit);
                if (telnet) {
                    std::string ref_reply;
                    for (char c : raw) {
                        one_at_a_time.decode(std::string_view(&c, 1), expected, ref_reply);
                        reference.decode(static_cast<uint8_t>(c), by_grammar);
                    }
                    check(r == ref_reply);
                    check(same_data(expected, by_grammar), "the data bytes differ from the telnet grammar's");
                    reply_on_connection += r.size();
                    check(reply_on_connection <= reply_limit);
                } else {
                    check(r.empty());
                    raw_total.append(raw);
                }
                break;
            }
            case 1: {  // bytes taken one by one, as receive_char does
                in.take(n);
                for (uint8_t c = 0, i = 0; i < n && buffer.take(c); ++i) out += static_cast<char>(c);
                break;
            }
            case 2: {  // a discard of up to n bytes
                in.take(n);
                const size_t before = buffer.pending();
                discarded_input thrown;
                const size_t went = buffer.discard(n, thrown);
                check(went == (before < n ? before : n));
                check(thrown.count == went && buffer.pending() == before - went);
                check(thrown.first.size() == (went < discarded_input::kept_max ? went : discarded_input::kept_max));
                static_assert(discarded_input::kept_max > 255, "a discard here is kept whole");
                out += thrown.first;
                break;
            }
            case 3:  // the connection made again
                if (telnet) new_connection();
                break;
            case 4: {  // a data byte going out
                in.take(n);
                const std::string wire = codec.encode(n);
                if (n == telnet::iac) check(wire == std::string(2, '\xff'));
                else if (n == '\r' && !codec.binary_out()) check(wire == std::string("\r\0", 2));
                else check(wire == std::string(1, static_cast<char>(n)));
                const std::string settings = codec.line_settings();
                check(settings.empty() || settings.rfind("\xff\xfa\x2c", 0) == 0);
                break;
            }
        }
        // Every byte of the device comes out once and in order.
        const std::string& device = telnet ? expected : raw_total;
        check(out.size() + buffer.pending() == device.size());
        check(device.compare(0, out.size(), out) == 0);
        check(device.compare(out.size(), buffer.pending(), buffer.bytes, buffer.taken, buffer.pending()) == 0);
    }
    return 0;
}
