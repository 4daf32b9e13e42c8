#pragma once
// The serial ports this machine has, for `dorvan --list`, read from /dev and
// /sys under a root given as a parameter ("" or "/" for the machine itself,
// a small fake tree in tests).
//
// A port is a terminal device of /sys/class/tty that has a device behind it
// (the consoles and pseudo-terminals have none). A UART of the serial core
// (ttyS*, ttyAMA*, ...) has a `type`; the kernel makes ttyS0 to ttyS3 for
// the usual COM addresses whether or not a UART answers there, and gives
// those type 0 (unknown): they are left out, so a built-in port is listed
// only when a UART is really there.
#include <string>
#include <vector>

namespace dorvan {

struct serial_port_entry {
    std::string device;      // "/dev/ttyUSB0"
    std::string by_id;       // "/dev/serial/by-id/usb-FTDI_..." where udev made one
    std::string driver;      // "ftdi_sio", "cdc_acm", "serial"
    std::string usb_id;      // vendor:product, "0403:6001", for a USB adapter
    std::string serial;      // the USB serial number
    std::string product;     // the USB product name
    int latency_timer = -1;  // ms, where the driver has one (FTDI); else -1
    std::string uart;        // a built-in UART: "16550A at 0x3f8"
};

// In the order of their device names (ttyS2 before ttyS10).
std::vector<serial_port_entry> list_serial_ports(const std::string& root);

// One line per port, the stable name first where there is one:
//   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0 -> /dev/ttyUSB0  ftdi_sio
//       USB 0403:6001  serial A5  "FT232R USB UART"  latency timer 16 ms
// (all on one line), or "no serial ports found".
std::string format_port_list(const std::vector<serial_port_entry>& ports);

}  // namespace dorvan
