#pragma once
// Low latency on a USB-serial adapter. An FTDI adapter holds received
// characters up to its latency timer (16 ms by default) before passing them
// on; with every command character waiting for its echo that multiplies the
// time of an exchange. Linux lowers the timer to 1 ms when a program sets
// ASYNC_LOW_LATENCY through TIOCGSERIAL/TIOCSSERIAL, which any user who can
// open the port may do; the driver forgets it when the adapter is unplugged,
// so it is asked for at every open.
//
// The two ioctls sit behind serial_info_ioctl so that tests can see the
// request made: a pseudo-terminal has no such setting.
#include <linux/serial.h>

namespace dorvan {

class serial_info_ioctl {
public:
    virtual ~serial_info_ioctl() = default;
    // 0, or the errno of the failed call.
    virtual int get(int fd, serial_struct& info) = 0;
    virtual int set(int fd, const serial_struct& info) = 0;
};

// The kernel's TIOCGSERIAL and TIOCSSERIAL.
serial_info_ioctl& kernel_serial_info();

// Sets ASYNC_LOW_LATENCY on the driver of fd and keeps its other settings.
// True when the driver reads back with the flag set; false when it has no
// such setting (a pseudo-terminal, most built-in UARTs) or refused it,
// which is not an error: the port then works at the driver's own pace.
bool request_low_latency(int fd, serial_info_ioctl& driver);

}  // namespace dorvan
