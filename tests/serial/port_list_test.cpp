// The port list read from a small /dev and /sys made here, laid out as the
// kernel and udev lay them out.
#include "serial/port_list.h"
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace dorvan {
namespace {

namespace fs = std::filesystem;

class fake_tree {
public:
    fake_tree() {
        std::string tmpl = testing::temp_root() + "/dorvan_ports_XXXXXX";
        if (::mkdtemp(tmpl.data()) != nullptr) root_ = tmpl;
    }
    ~fake_tree() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    std::string root() const { return root_.string(); }

    void file(const std::string& rel, const std::string& content) {
        const fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content << "\n";
    }
    // A relative link, as sysfs and udev make them.
    void link(const std::string& rel, const std::string& target_rel) {
        const fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        if (!fs::exists(root_ / target_rel)) fs::create_directories(root_ / target_rel);
        fs::create_symlink(fs::relative(root_ / target_rel, p.parent_path()), p);
    }
    // A terminal device: its class directory under the device, and the
    // /sys/class/tty link to it.
    void tty(const std::string& name, const std::string& device) {
        const std::string class_dir = device + "/tty/" + name;
        file(class_dir + "/dev", "188:0");
        link(class_dir + "/device", device);
        link("sys/class/tty/" + name, class_dir);
    }
    void uart(const std::string& name, const std::string& device, int type, const std::string& port) {
        tty(name, device);
        file(device + "/tty/" + name + "/type", std::to_string(type));
        file(device + "/tty/" + name + "/port", port);
    }

private:
    fs::path root_;
};

TEST(PortList, ListsAdaptersAndRealUartsWithWhatTellsThemApart) {
    fake_tree t;
    ASSERT_FALSE(t.root().empty());

    // An FTDI adapter with its stable name and latency timer.
    const std::string ftdi_usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    const std::string ftdi_port = ftdi_usb + "/1-1:1.0/ttyUSB0";
    t.file(ftdi_usb + "/idVendor", "0403");
    t.file(ftdi_usb + "/idProduct", "6001");
    t.file(ftdi_usb + "/serial", "A50285BI");
    t.file(ftdi_usb + "/product", "FT232R USB UART");
    t.file(ftdi_port + "/latency_timer", "16");
    t.link(ftdi_port + "/driver", "sys/bus/usb-serial/drivers/ftdi_sio");
    t.tty("ttyUSB0", ftdi_port);
    t.file("dev/ttyUSB0", "");
    t.link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "dev/ttyUSB0");

    // A CDC ACM device: the tty hangs off the interface; no serial number.
    const std::string acm_usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    t.file(acm_usb + "/idVendor", "2341");
    t.file(acm_usb + "/idProduct", "0043");
    t.file(acm_usb + "/product", "Arduino Uno");
    t.link(acm_usb + "/1-2:1.0/driver", "sys/bus/usb/drivers/cdc_acm");
    t.tty("ttyACM0", acm_usb + "/1-2:1.0");

    // COM1 as a newer kernel shows it: the serial core's port and controller
    // nodes between the tty and the driver.
    const std::string pnp = "sys/devices/pnp0/00:00";
    t.link(pnp + "/driver", "sys/bus/pnp/drivers/serial");
    t.link(pnp + "/00:00:0/subsystem", "sys/bus/serial-base");
    t.link(pnp + "/00:00:0/driver", "sys/bus/serial-base/drivers/ctrl");
    t.link(pnp + "/00:00:0/00:00:0.0/subsystem", "sys/bus/serial-base");
    t.link(pnp + "/00:00:0/00:00:0.0/driver", "sys/bus/serial-base/drivers/port");
    t.uart("ttyS0", pnp + "/00:00:0/00:00:0.0", 4, "0x3F8");

    // Places the kernel keeps for UARTs that are not there.
    const std::string platform = "sys/devices/platform/serial8250";
    t.link(platform + "/driver", "sys/bus/platform/drivers/serial8250");
    t.uart("ttyS1", platform, 0, "0x2F8");
    t.uart("ttyS3", platform, 0, "0x2E8");
    // A memory-mapped one that is there, and one more to show the order.
    t.uart("ttyS10", platform, 4, "0x0");
    t.uart("ttyS2", platform, 3, "0x3E8");

    // Terminals with no device behind them.
    t.file("sys/devices/virtual/tty/tty0/dev", "4:0");
    t.link("sys/class/tty/tty0", "sys/devices/virtual/tty/tty0");
    t.file("sys/devices/virtual/tty/console/dev", "5:1");
    t.link("sys/class/tty/console", "sys/devices/virtual/tty/console");

    const std::vector<serial_port_entry> ports = list_serial_ports(t.root());
    const std::string expected =
        "/dev/ttyACM0  cdc_acm  USB 2341:0043  \"Arduino Uno\"\n"
        "/dev/ttyS0  serial  UART 16550A at 0x3f8\n"
        "/dev/ttyS2  serial8250  UART 16550 at 0x3e8\n"
        "/dev/ttyS10  serial8250  UART 16550A\n"
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 -> /dev/ttyUSB0  ftdi_sio  USB 0403:6001  "
        "serial A50285BI  \"FT232R USB UART\"  latency timer 16 ms\n";
    EXPECT_EQ(format_port_list(ports), expected);

    ASSERT_EQ(ports.size(), 5u);
    const serial_port_entry& ftdi = ports[4];
    EXPECT_EQ(ftdi.device, "/dev/ttyUSB0");
    EXPECT_EQ(ftdi.by_id, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_EQ(ftdi.latency_timer, 16);
    EXPECT_EQ(ports[0].latency_timer, -1);
}

TEST(PortList, AMachineWithoutPortsSaysSo) {
    fake_tree t;
    ASSERT_FALSE(t.root().empty());
    EXPECT_TRUE(list_serial_ports(t.root()).empty());  // not even /sys
    t.file("sys/devices/virtual/tty/tty1/dev", "4:1");
    t.link("sys/class/tty/tty1", "sys/devices/virtual/tty/tty1");
    const auto ports = list_serial_ports(t.root());
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(format_port_list(ports), "no serial ports found\n");
}

}  // namespace
}  // namespace dorvan
