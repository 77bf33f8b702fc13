// SPDX-License-Identifier: MIT
#include "ports/ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "io/shown_text.h"
#include "lpt/registers.h"
#include "ports/holders.h"
#include "ports/reply_splitter.h"

namespace ports {

PortFailure open_failure(const std::string& path, int err) {
    const std::string port = io::shown_path(path);
    switch (err) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return {port +
                        ": no such device. Is the ppdev module loaded? (sudo modprobe ppdev) "
                        "Is there a parallel port? (ls /dev/parport*)",
                    io::Reason::NoSuchPort};
        case EACCES:
        case EPERM:
            return {port +
                        ": permission denied. Add yourself to the group that owns the device "
                        "(ls -l " +
                        port + "; usually lp: sudo usermod -aG lp $USER), then log in again.",
                    io::Reason::PermissionDenied};
        default:
            return {port + ": " + std::strerror(err), io::Reason::PortFailed};
    }
}

PortFailure claim_failure(const std::string& path, int err) {
    const std::string port = io::shown_path(path);
    switch (err) {
        case EBUSY:
        case ENXIO: {
            // ENXIO: the kernel cannot grant exclusive access while another parport driver
            // (lp, or a ppdev of another program) is registered on the port.
            const std::string holders = processes_holding(path);
            return {port + ": the port is held by another driver or program (" +
                        (holders.empty() ? "no process has it open: lp? see lsmod" : holders) +
                        "). Release it from the printer driver (sudo rmmod lp) or end the "
                        "program that uses it.",
                    io::Reason::PortBusy};
        }
        case ENOTTY:
        case EINVAL:
            return {port + ": not a parallel port (ppdev) device.", io::Reason::UnusablePort};
        default:
            return {port + ": cannot claim the port: " + std::strerror(err),
                    io::Reason::PortFailed};
    }
}

std::unique_ptr<PpdevPort> PpdevPort::open(const std::string& path, machine::Clock& clock,
                                           io::Trace& trace, std::string& error,
                                           io::Reason* reason) {
    io::Reason unused = io::Reason::None;
    io::Reason& why = reason != nullptr ? *reason : unused;
    why = io::Reason::PortFailed;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const PortFailure f = open_failure(path, errno);
        error = f.text;
        why = f.reason;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        why = io::Reason::UnusablePort;
        error = io::shown_path(path) + ": not a parallel port (ppdev) device.";
        return nullptr;
    }
    // Exclusive: no other parport driver may share the port while the program drives it.
    if (::ioctl(fd, PPEXCL) != 0 && errno != EBUSY) {
        int err = errno;
        ::close(fd);
        const PortFailure f = claim_failure(path, err);
        error = f.text;
        why = f.reason;
        return nullptr;
    }
    if (::ioctl(fd, PPCLAIM) != 0) {
        int err = errno;
        ::close(fd);
        const PortFailure f = claim_failure(path, err);
        error = f.text;
        why = f.reason;
        return nullptr;
    }
    int mode = IEEE1284_MODE_COMPAT;
    if (::ioctl(fd, PPSETMODE, &mode) != 0) {
        int err = errno;
        ::ioctl(fd, PPRELEASE);
        ::close(fd);
        error = io::shown_path(path) + ": cannot set compatibility mode: " + std::strerror(err);
        return nullptr;
    }
    auto port = std::unique_ptr<PpdevPort>(new PpdevPort(fd, clock, trace));
    port->control(lpt::CONTROL_COMPAT_IDLE);
    why = io::Reason::None;
    return port;
}

PpdevPort::~PpdevPort() {
    control(lpt::CONTROL_COMPAT_IDLE);
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
}

std::uint8_t PpdevPort::status() {
    unsigned char s = 0;
    ::ioctl(fd_, PPRSTATUS, &s);
    sniffer_.status_read(s);
    return s;
}

void PpdevPort::control(std::uint8_t value) {
    unsigned char c = value;
    ::ioctl(fd_, PPWCONTROL, &c);
    std::string reply;
    if (sniffer_.control_written(value, reply) && !reply.empty()) trace_.sent(reply, "reply");
}

std::uint8_t PpdevPort::read_register(int offset) {
    unsigned char v = 0;
    switch (offset) {
        case lpt::DATA:
            ::ioctl(fd_, PPRDATA, &v);
            return v;
        case lpt::STATUS:
            return status();
        default:
            // The kernel gives the value last written.
            ::ioctl(fd_, PPRCONTROL, &v);
            return lpt::control_as_read(v);
    }
}

void PpdevPort::write_register(int offset, std::uint8_t value) {
    if (offset == lpt::DATA) {
        unsigned char v = value;
        ::ioctl(fd_, PPWDATA, &v);
    } else if (offset == lpt::CONTROL) {
        control(value);
    }
}

std::string PpdevPort::read_reply() {
    int mode = IEEE1284_MODE_NIBBLE;
    std::string reply;
    if (::ioctl(fd_, PPNEGOT, &mode) != 0) return reply;  // refused, or no answer
    // The kernel's blocking read() loops while the printer has no data, and a signal only makes
    // it restart or fail with EINTR: non-blocking, it says EAGAIN at once, and the caller paces
    // and bounds its retries (and sees a stop between them).
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    const std::uint64_t deadline = clock_.now_us() + READ_BOUND_US;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;  // no more data (EAGAIN), a signal (EINTR), or the port failed
        reply.append(buffer, static_cast<std::size_t>(n));
        if (reply.find('\x0C') != std::string::npos || reply.size() >= ReplySplitter::MAX_REPLY ||
            clock_.now_us() >= deadline)
            break;
    }
    ::fcntl(fd_, F_SETFL, flags);
    mode = IEEE1284_MODE_COMPAT;
    ::ioctl(fd_, PPNEGOT, &mode);
    if (!reply.empty()) trace_.sent(reply, "reply");
    return reply;
}

std::uint8_t PpdevPort::bios_status() {
    return lpt::bios_status_from_register(status());
}

std::uint8_t PpdevPort::bios_print(std::uint8_t byte, machine::ForwardPath path) {
    // The time-out counts the time that passed: a poll and its pause take longer than the
    // pause alone.
    const std::uint64_t start = clock_.now_us();
    {
        const machine::PrintWait wait(print_wait_);  // ended however the loop ends (a stop throws)
        end_print_wait_ = false;
        for (std::uint8_t s = status(); !(s & lpt::STATUS_NBUSY); s = status()) {
            if (clock_.now_us() - start >= BIOS_TIMEOUT_US || std::exchange(end_print_wait_, false))
                return static_cast<std::uint8_t>(lpt::bios_status_from_register(s) |
                                                 lpt::BIOS_TIMEOUT);
            print_wait_ = lpt::bios_status_from_register(s);
            clock_.pause_us(BUSY_POLL_US);
        }
    }
    // The kernel's compatibility-mode writer strobes the byte with the handshake timing of
    // IEEE 1284 (data set-up, strobe width, wait for nAck) and leaves the control lines idle.
    // A short count or an error (a printer that stayed busy past the kernel's time-out) is the
    // BIOS time-out: the byte is lost, as on a PC. A signal's interruption is not.
    ssize_t n = 0;
    do {
        n = ::write(fd_, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return static_cast<std::uint8_t>(bios_status() | lpt::BIOS_TIMEOUT);
    trace_.received(byte, path);
    return bios_status();
}

}  // namespace ports
