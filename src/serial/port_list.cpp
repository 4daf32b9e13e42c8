#include "serial/port_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace dorvan {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, trimmed; "" when there is none.
std::string attribute(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

// The name a sysfs link points at ("ftdi_sio" for .../drivers/ftdi_sio).
std::string link_name(const fs::path& p) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(p, ec);
    return ec ? std::string() : target.filename().string();
}

bool parse_int(const std::string& s, int base, long& out) {
    std::string_view v = s;
    if (base == 16 && (v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0)) v.remove_prefix(2);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
    return ec == std::errc() && end == v.data() + v.size() && !v.empty();
}

// The serial core's UART type numbers (PORT_*), the ones met on PCs.
std::string uart_name(long type) {
    static const std::map<long, const char*> names = {
        {1, "8250"},     {2, "16450"},   {3, "16550"},   {4, "16550A"}, {5, "Cirrus"},
        {6, "16650"},    {7, "16650V2"}, {8, "16750"},   {9, "Startech"}, {10, "16C950"},
        {11, "16654"},   {12, "16850"},  {13, "RSA"},
    };
    const auto it = names.find(type);
    return it != names.end() ? it->second : "type " + std::to_string(type);
}

// The driver of the device: the first one up from it, past the serial
// core's own port and controller nodes of newer kernels.
std::string driver_of(fs::path dev, const fs::path& sys) {
    for (int depth = 0; depth < 8 && dev.string().size() > sys.string().size(); ++depth, dev = dev.parent_path()) {
        if (link_name(dev / "subsystem") == "serial-base") continue;
        if (const std::string d = link_name(dev / "driver"); !d.empty()) return d;
    }
    return {};
}

// The USB device the port belongs to: the first directory up that has an
// idVendor; empty when it is not on USB.
fs::path usb_device_of(fs::path dev, const fs::path& sys) {
    std::error_code ec;
    for (int depth = 0; depth < 8 && dev.string().size() > sys.string().size(); ++depth, dev = dev.parent_path())
        if (fs::exists(dev / "idVendor", ec)) return dev;
    return {};
}

// "ttyUSB10" as ("ttyUSB", 10), so that ttyS2 comes before ttyS10.
std::pair<std::string, long> natural_key(const std::string& name) {
    size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
    long n = -1;
    if (i < name.size()) parse_int(name.substr(i), 10, n);
    return {name.substr(0, i), n};
}

}  // namespace

std::vector<serial_port_entry> list_serial_ports(const std::string& root) {
    const fs::path base = root.empty() ? fs::path("/") : fs::path(root);
    const fs::path sys = base / "sys";
    std::error_code ec;

    // The stable names udev made, by the device they lead to.
    std::map<std::string, std::string> by_id;
    const fs::path by_id_dir = base / "dev" / "serial" / "by-id";
    for (const auto& e : fs::directory_iterator(by_id_dir, ec)) {
        const std::string target = link_name(e.path());
        if (target.empty()) continue;
        const std::string name = "/dev/serial/by-id/" + e.path().filename().string();
        auto [it, added] = by_id.emplace(target, name);
        if (!added && name < it->second) it->second = name;  // the same one every time
    }

    std::vector<std::pair<std::pair<std::string, long>, serial_port_entry>> found;
    for (const auto& e : fs::directory_iterator(sys / "class" / "tty", ec)) {
        const fs::path tty = e.path();
        const std::string name = tty.filename().string();
        std::error_code dev_ec;
        const fs::path dev = fs::canonical(tty / "device", dev_ec);
        if (dev_ec) continue;  // a virtual terminal: no device behind it

        serial_port_entry p;
        if (fs::exists(tty / "type", dev_ec)) {
            long type = 0;
            if (!parse_int(attribute(tty / "type"), 10, type) || type == 0) continue;  // no UART there
            p.uart = uart_name(type);
            long io = 0;
            if (parse_int(attribute(tty / "port"), 16, io) && io != 0) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "0x%lx", io);
                p.uart += std::string(" at ") + hex;
            }
        }
        p.device = "/dev/" + name;
        if (const auto it = by_id.find(name); it != by_id.end()) p.by_id = it->second;
        p.driver = driver_of(dev, sys);
        if (const fs::path usb = usb_device_of(dev, sys); !usb.empty()) {
            const std::string vendor = attribute(usb / "idVendor"), product = attribute(usb / "idProduct");
            if (!vendor.empty() && !product.empty()) p.usb_id = vendor + ":" + product;
            p.serial = attribute(usb / "serial");
            p.product = attribute(usb / "product");
        }
        long latency = 0;
        if (parse_int(attribute(dev / "latency_timer"), 10, latency)) p.latency_timer = static_cast<int>(latency);
        found.emplace_back(natural_key(name), std::move(p));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<serial_port_entry> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

std::string format_port_list(const std::vector<serial_port_entry>& ports) {
    if (ports.empty()) return "no serial ports found\n";
    std::string text;
    for (const serial_port_entry& p : ports) {
        std::string line = p.by_id.empty() ? p.device : p.by_id + " -> " + p.device;
        auto field = [&](const std::string& s) {
            if (!s.empty()) line += "  " + s;
        };
        field(p.driver);
        field(p.uart.empty() ? std::string() : "UART " + p.uart);
        field(p.usb_id.empty() ? std::string() : "USB " + p.usb_id);
        field(p.serial.empty() ? std::string() : "serial " + p.serial);
        field(p.product.empty() ? std::string() : "\"" + p.product + "\"");
        if (p.latency_timer >= 0) field("latency timer " + std::to_string(p.latency_timer) + " ms");
        text += line + "\n";
    }
    return text;
}

}  // namespace dorvan
