#pragma once
// The sockets of a network port, and nothing else: name resolution at start,
// a connection made within a deadline, and the byte moves the port needs.
// Every wait is poll() with a deadline; the socket is non-blocking.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial/port_deadline.h"

namespace dorvan {

struct tcp_address {
    sockaddr_storage addr{};
    socklen_t len = 0;
};

// The addresses of host:port, in the resolver's order, looked up by the
// system's resolver (getaddrinfo). False with the resolver's reason in
// `error`.
bool resolve_tcp(const std::string& host, uint16_t port, std::vector<tcp_address>& out, std::string& error);

// How names are looked up: resolve_tcp, or a test's own.
using tcp_resolver =
    std::function<bool(const std::string& host, uint16_t port, std::vector<tcp_address>& out, std::string& error)>;

// The resolver's answer by the deadline: getaddrinfo has none of its own,
// so it runs on a thread of its own (taking no signals), and a resolver
// that has not answered by then is left to finish alone; false with "no
// answer in time" in `error`. An address written as numbers needs no
// lookup and is taken at once, without the resolver.
bool resolve_tcp_by(const tcp_resolver& resolver, const std::string& host, uint16_t port, steady_time deadline,
                    std::vector<tcp_address>& out, std::string& error);

// A name with several addresses whose first one never answers still
// reaches the next: a connection is begun to each address in turn, the
// next once the ones begun have had connect_stagger to answer (or at once
// when they have failed), and the first to take it by the deadline wins;
// the others are closed. TCP_NODELAY is set on it (each command character
// goes out alone). The socket, or -1 with the reason of the last failure in
// `error` ("no answer in time" when the deadline came first).
constexpr std::chrono::milliseconds connect_stagger{250};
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

// Sends the acknowledgement of what was read now rather than after the
// kernel's delay. A server that sends each character as it comes, with
// Nagle's algorithm on (ser2net), holds the next one until the last is
// acknowledged, and a delayed acknowledgement costs some 40 ms in the
// middle of a reply. A send carries the acknowledgement anyway, so only a
// wait for more after a read needs this (Linux forgets the setting after a
// while, so it is asked for each time).
void acknowledge_now(int fd);

}  // namespace dorvan
