#include "serial/low_latency.h"

#include <linux/tty_flags.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace dorvan {

namespace {

class kernel_ioctl final : public serial_info_ioctl {
public:
    int get(int fd, serial_struct& info) override { return ::ioctl(fd, TIOCGSERIAL, &info) == 0 ? 0 : errno; }
    int set(int fd, const serial_struct& info) override {
        serial_struct copy = info;  // the kernel's prototype takes no const
        return ::ioctl(fd, TIOCSSERIAL, &copy) == 0 ? 0 : errno;
    }
};

}  // namespace

serial_info_ioctl& kernel_serial_info() {
    static kernel_ioctl k;
    return k;
}

bool request_low_latency(int fd, serial_info_ioctl& driver) {
    serial_struct info{};
    if (driver.get(fd, info) != 0) return false;
    if (info.flags & ASYNC_LOW_LATENCY) return true;
    info.flags |= ASYNC_LOW_LATENCY;
    if (driver.set(fd, info) != 0) return false;
    // Some drivers take the call and keep their own flags; only what reads
    // back counts.
    serial_struct after{};
    return driver.get(fd, after) == 0 && (after.flags & ASYNC_LOW_LATENCY) != 0;
}

}  // namespace dorvan
