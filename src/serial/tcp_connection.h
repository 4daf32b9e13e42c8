#pragma once
// The sockets of a network port, and nothing else: name resolution at start,
// a connection made within a deadline, and the byte moves the port needs.
// Every wait is poll() with a deadline; the socket is non-blocking.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/port_deadline.h"

namespace dorvan {

struct tcp_address {
    sockaddr_storage addr{};
    socklen_t len = 0;
};

// The addresses of host:port, in the resolver's order. getaddrinfo has no
// deadline, so this is done once, at start. False with the resolver's
// reason in `error`.
bool resolve_tcp(const std::string& host, uint16_t port, std::vector<tcp_address>& out, std::string& error);

// Connects to the first of `addresses` that takes the connection by the
// deadline, with TCP_NODELAY set (each command character goes out alone).
// The socket, or -1 with the reason of the last failure in `error`.
int connect_tcp(const std::vector<tcp_address>& addresses, steady_time deadline, std::string& error);

enum class io_result { done, timed_out, closed };

// Writes all of `bytes` by the deadline; closed when the peer has gone.
io_result write_all(int fd, const std::string& bytes, steady_time deadline);

// Waits until there is something to read (or the peer has gone) by the
// deadline, then reads at most `max` bytes of it onto `out`; closed at the
// end of the stream or on an error. Once the deadline has passed it reads
// nothing and says timed_out, however much is waiting, so a caller that
// reads until its deadline stops there even while bytes keep coming.
// With `also` (a descriptor of the caller's: the keyboard, a stop pipe)
// the wait ends as well once that is readable, *also_ready then true.
io_result read_some(int fd, std::string& out, size_t max, steady_time deadline, int also = -1,
                    bool* also_ready = nullptr);

// Reads at most `max` bytes of what is waiting now onto `out`, never
// waiting: timed_out when nothing is.
io_result read_waiting(int fd, std::string& out, size_t max);

}  // namespace dorvan
