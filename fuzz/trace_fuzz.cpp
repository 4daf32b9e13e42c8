// Fuzzes the reading of protocol traces and their replay: any text as a
// trace file, then the same bytes as what a console sends the replay,
// wrapping round the recording or played once.
//
// Checks: whatever is read is written back as lines that read again as the
// same records (written the same way again); the replay answers every byte
// in time order and never before the byte came, and nothing once a replay
// played once is over.
//
// Inputs go up to 256 KiB unless -max_len says otherwise: long recorded
// commands, where the replay's index and echoes cost most, lie far beyond
// libFuzzer's default of 4096 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/replay_model.h"
#include "trace/protocol_trace.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {


std::string line_of(const trace_entry& e) {
    if (const auto* r = std::get_if<exchange_record>(&e)) return format_exchange_line(*r);
    return format_port_line(std::get<port_event>(e));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static char max_len[] = "-max_len=262144";
    default_max_len(argc, argv, max_len);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<trace_entry> entries;
    std::string error;
    parse_trace_text(text, entries, error);

    std::vector<exchange_record> recording;
    for (const trace_entry& e : entries) {
        const std::string line = line_of(e);
        trace_entry again;
        bool skipped = true;
        std::string why;
        check(parse_trace_line(line, again, skipped, why));
        check(!skipped);
        check(line_of(again) == line);
        if (const auto* r = std::get_if<exchange_record>(&e)) recording.push_back(*r);
    }

    const bool wraps = size % 2 == 0;
    replay_model replay(recording, 1.0 + static_cast<double>(size % 7), wraps);
    double t = 0;
    std::vector<timed_byte> out;
    for (size_t i = 0; i < size; ++i) {
        t += 0.001;
        double last = t;
        const bool over = replay.played_through();
        if (wraps) check(!over);
        out.clear();
        replay.feed(data[i], t, out);
        check(!over || out.empty());
        for (const timed_byte& b : out) {
            check(b.at >= last);
            last = b.at;
        }
    }
    return 0;
}
