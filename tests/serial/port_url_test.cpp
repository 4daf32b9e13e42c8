// What -p may name: a device path, or a server port by URL.
#include "serial/port_url.h"

#include <gtest/gtest.h>

namespace dorvan {
namespace {

// Each row gives a target and the parts expected from it. Parts that a kind does not use must come
// out blank: a device row expects an empty host and port 0, a URL row an empty path.
TEST(PortUrl, NamesADeviceOrAServerPort) {
    const struct {
        const char* target;
        port_kind kind;
        const char* path;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"/dev/ttyUSB0", port_kind::device, "/dev/ttyUSB0", "", 0},
        {"ttyS0", port_kind::device, "ttyS0", "", 0},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", port_kind::device,
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", "", 0},
        {"socket://127.0.0.1:4001", port_kind::socket, "", "127.0.0.1", 4001},
        {"rfc2217://bench-3.example:2217", port_kind::rfc2217, "", "bench-3.example", 2217},
        {"RFC2217://localhost:65535", port_kind::rfc2217, "", "localhost", 65535},
        {"socket://[::1]:1", port_kind::socket, "", "::1", 1},
        {"rfc2217://[fe80::1%eth0]:23", port_kind::rfc2217, "", "fe80::1%eth0", 23},
    };
    for (const auto& c : cases) {
        // A new target for each row, so a part the parser leaves unset shows its default and not
        // the value of the row before.
        port_target p;
        std::string error;
        // Stops at the first row that is refused, since the parts checked below mean nothing
        // without a successful parse.
        ASSERT_TRUE(parse_port_target(c.target, p, error)) << c.target << ": " << error;
        EXPECT_EQ(p.kind, c.kind) << c.target;
        EXPECT_EQ(p.path, c.path) << c.target;
        EXPECT_EQ(p.host, c.host) << c.target;
        EXPECT_EQ(p.port, c.port) << c.target;
        EXPECT_EQ(p.text, c.target);
    }
}

TEST(PortUrl, AUrlThatCannotBeUsedIsRefusedInOneLineNamingIt) {
    const struct {
        const char* target;
        const char* why;
    } cases[] = {
        {"socket://pcu", "':PORT' missing"},
        {"socket://:4001", "no host"},
        {"rfc2217://", "':PORT' missing"},
        {"socket://pcu:", "the port must be a number from 1 to 65535"},
        {"socket://pcu:0", "the port must be a number from 1 to 65535"},
        {"socket://pcu:65536", "the port must be a number from 1 to 65535"},
        {"socket://pcu:40x1", "the port must be a number from 1 to 65535"},
        {"socket://pcu:-1", "the port must be a number from 1 to 65535"},
        {"socket://pcu:4001/ttyS0", "the port must be a number from 1 to 65535"},
        {"rfc2217://pcu:2217?ign_set_control", "the port must be a number from 1 to 65535"},
        {"socket://::1:4001", "an IPv6 address goes in brackets, as [::1]"},
        {"socket://[::1:4001", "']' missing after the IPv6 address"},
        {"socket://[::1]4001", "':PORT' missing"},
        {"socket://[]:4001", "no host"},
        {"socket://op@pcu:4001", "'op@pcu' is not a host name or address"},
        {"socket://pc u:4001", "'pc u' is not a host name or address"},
        {"tcp://pcu:4001", "use socket://HOST:PORT or rfc2217://HOST:PORT"},
        {"telnet://pcu:23", "use socket://HOST:PORT or rfc2217://HOST:PORT"},
    };
    for (const auto& c : cases) {
        port_target p;
        std::string error;
        EXPECT_FALSE(parse_port_target(c.target, p, error)) << c.target;
        EXPECT_EQ(error, std::string("bad port URL ") + c.target + ": " + c.why);
    }
}

// A host with a control byte in it is no host, and the URL is quoted with
// its control bytes escaped: no escape sequence reaches the terminal.
TEST(PortUrl, AHostWithAControlByteIsRefusedAndQuotedEscaped) {
    const struct {
        // Strings and not char pointers, because the last target holds a NUL: its length of 10 is
        // given so that "://h:1" after that byte is kept. The error is written out in full, as the
        // escaped quote differs from the target.
        std::string target, error;
    } cases[] = {
        {"socket://pc\x01u:4001", "bad port URL socket://pc\\x01u:4001: 'pc\\x01u' is not a host name or address"},
        {"socket://\x1b]2;x\x07:1", "bad port URL socket://\\x1b]2;x\\x07:1: '\\x1b]2;x\\x07' is not a host name or address"},
        {std::string("tcp\0://h:1", 10), "bad port URL tcp\\x00://h:1: use socket://HOST:PORT or rfc2217://HOST:PORT"},
    };
    for (const auto& c : cases) {
        port_target p;
        std::string error;
        EXPECT_FALSE(parse_port_target(c.target, p, error));
        // A bad host is escaped in both places it appears, in the URL and in the reason: byte 0x01
        // becomes the four characters \x01 each time.
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace dorvan
