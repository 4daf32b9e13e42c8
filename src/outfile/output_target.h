#pragma once
// Opening the file a trace is appended to, so that writing it never waits
// and never goes where it must not:
//  - opened for appending, created when missing, never through a symbolic
//    link, non-blocking (a pipe that is full refuses a line at once);
//  - a FIFO nobody reads is refused at once instead of waiting for a reader;
//  - a character device is refused, the PCU's own port above all, except
//    /dev/null, the one sink taken. A device is looked at before it is
//    opened, so refusing it never opens it (opening a serial line may
//    change its modem lines).
#include <string>

namespace dorvan {

// The descriptor, or -1 with the reason in `why` ("it is a symbolic link",
// "it is the PCU's port", ...). `port_device`: the PCU port's path when it
// is a local device, else empty.
int open_output_file(const std::string& path, const std::string& port_device, std::string& why);

}  // namespace dorvan
