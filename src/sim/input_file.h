#pragma once
// The files the simulator reads at start-up, a values file and a replayed
// trace, read whole without ever waiting: the open does not block on a FIFO
// or a device (O_NONBLOCK), only a regular file is taken, and no more than a
// stated size is read, so neither a named pipe nobody writes nor /dev/zero
// can hold the start or fill the memory.
#include <cstddef>
#include <string>

namespace dorvan::sim {

// The largest files taken. A trace line is about 130 bytes, so the bound
// holds hours of polling at 9600 baud.
constexpr std::size_t max_values_file_bytes = std::size_t{1} << 20;
constexpr std::size_t max_replay_trace_bytes = std::size_t{64} << 20;

// The whole of the regular file `path`, at most `max_bytes`. False with a
// reason naming `what` and the file: "cannot open trace X: ...", "trace X
// is not a regular file", "trace X is larger than 64 MiB", "cannot read
// trace X: ...".
bool read_input_file(const std::string& path, const char* what, std::size_t max_bytes, std::string& text,
                     std::string& error);

}  // namespace dorvan::sim
