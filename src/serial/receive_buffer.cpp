/*
 * New bytes go on the end while taken moves forward through the string, so handing one out shifts
 * nothing; room() later erases that front part.
 */
#include "serial/receive_buffer.h"

#include <algorithm>

namespace dorvan {

size_t receive_buffer::room() {
    bytes.erase(0, taken);
    taken = 0;
    return bytes.size() < receive_limit ? receive_limit - bytes.size() : 0;
}

std::string receive_buffer::absorb(std::string_view raw, rfc2217_codec* telnet) {
    std::string reply;
    if (telnet != nullptr) telnet->decode(raw, bytes, reply);
    else bytes.append(raw);
    // The limit counts bytes already taken too, so room() must run first or new bytes are cut
    // needlessly.
    if (bytes.size() > receive_limit) bytes.resize(receive_limit);
    return reply;
}

bool receive_buffer::take(uint8_t& c) {
    if (taken >= bytes.size()) return false;
    c = static_cast<uint8_t>(bytes[taken++]);
    if (taken == bytes.size()) clear();
    return true;
}

size_t receive_buffer::discard(size_t max, discarded_input& thrown) {
    const size_t n = std::min(pending(), max);
    thrown.add(bytes.data() + taken, n);
    taken += n;
    return n;
}

void receive_buffer::clear() {
    bytes.clear();
    taken = 0;
}

}  // namespace dorvan
