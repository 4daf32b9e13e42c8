#pragma once
// Reading a whole file that anyone may hand the programs (a screen file, a
// settings file, a value log to draw, a trace to replay, a values file),
// without ever waiting and within a size bound:
//  - it is opened without blocking (O_NONBLOCK), so a FIFO nobody writes or
//    a device never holds the caller, and no terminal becomes its own;
//  - the file opened is the one checked, whatever the name points at by
//    now: only a regular file is read;
//  - at most `max_bytes` are taken: a larger file (by its size, or by what
//    the read finds when it grew since) is refused, or, for the readers that
//    always took the first part of a file, cut at the bound.
#include <cstddef>
#include <string>

namespace dorvan {

enum class whole_file {
    read,         // `text` holds the file
    missing,      // nothing of the name (ENOENT, ENOTDIR)
    directory,    // the name is a directory
    not_regular,  // a FIFO, a device, a socket
    too_large,    // more than max_bytes
    open_failed,  // `reason` says why
    read_failed,  // `reason` says why
};

enum class over_bound {
    refuse,  // a larger file is too_large
    cut,     // the first max_bytes are read
};

whole_file read_whole_file(const std::string& path, std::size_t max_bytes, over_bound over, std::string& text,
                           std::string& reason);

// read_whole_file, refusing what is over the bound, with its reason as one
// message naming `what` and the file: "cannot open trace X: ...", "trace X
// is a directory", "trace X is not a regular file", "trace X is larger than
// 64 MiB", "cannot read trace X: ...".
bool read_named_file(const std::string& path, const char* what, std::size_t max_bytes, std::string& text,
                     std::string& error);

// "64 MiB", "64 KiB" or "1000 bytes": a bound as a message gives it.
std::string size_text(std::size_t bytes);

}  // namespace dorvan
