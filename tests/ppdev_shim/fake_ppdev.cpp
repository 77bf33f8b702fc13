// SPDX-License-Identifier: MIT
// A stand-in for a ppdev device node, preloaded (LD_PRELOAD) into the process under test. It
// answers open, ioctl, write and close on one path from the virtual printer's peripheral and
// interpreter, logs every register access, and can fail the way real set-ups fail.
//
//   FAKE_PPDEV_PATH   the device path it stands in for (required)
//   FAKE_PPDEV_FAIL   enoent | eacces | ebusy | notpp: how opening or claiming fails;
//                     noreply: the printer answers nothing; offline: it is switched off;
//                     noreply: the printer never has reply data; error: it is in error
//                     (nFault low) but not busy, and drops what it is sent
//   FAKE_PPDEV_AUTOPROBE  the kernel's probe text for the port (its autoprobe file)
//   FAKE_PPDEV_MODEL  the model name the printer reports in place of its own
//   FAKE_PPDEV_STATUS_REPLIES  N status replies before the printer's first answer
//   FAKE_PPDEV_OFFLINE_AFTER_WRITES  N: the printer goes off line once it has taken N EEPROM
//                     writes (switched off between two writes)
//   FAKE_PPDEV_CUT_FRAME  hex digits: bytes the printer's parser holds from an earlier session that
//                     was cut short; without a reset, the session's first bytes complete them
//   FAKE_PPDEV_FAULT_FILE  a file whose text (offline, noreply, or nothing) switches the fault at
//                     run time, looked at again whenever it changes: for a port that stays open
//                     across cases (QEMU's passthrough of a guest's parallel port)
//   FAKE_PPDEV_EEPROM the printer's EEPROM image: loaded at open (created from the factory
//                     image if missing), saved at each write, as a printer keeps it (a
//                     SIGKILL of the program loses none), and at close
//   FAKE_PPDEV_LOG    file of the register traffic: "open", "claim", "release", "close",
//                     "negotiate ...", "read N" (or "read EAGAIN", "read EINTR") for the
//                     kernel's nibble mode,
//                     "W D xx" / "W C xx" writes, "R S xx" status reads, "P xx" bytes printed
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "hex_bytes.h"
#include "lpt/registers.h"
#include "machine/clock.h"
#include "ports/kernel_nibble.h"
#include "printer/eeprom.h"
#include "printer/virtual_printer.h"

namespace {

class WallClock final : public machine::Clock {
  public:
    std::uint64_t now_us() const override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start_)
                                              .count());
    }
    void pause_us(std::uint64_t us) override {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    }
    void charge_us(std::uint64_t) override {}

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct FakeDevice {
    WallClock clock;
    io::Trace trace;
    printer::VirtualPrinter printer{clock, trace};
    // The kernel's half of PPNEGOT and read(): its IEEE 1284 nibble host on the printer's lines.
    ports::KernelNibbleHost nibble{printer, clock};
    FILE* log = nullptr;
    bool claimed = false;
    unsigned char control = 0x0C;
    std::optional<printer::EepromFile> eeprom_file;
    struct timespec fault_mtime {};
    // The fault the fault file names now.
    void refresh_fault(const char* path) {
        struct stat st {};
        if (path[0] == '\0' || ::stat(path, &st) != 0) return;
        if (st.st_mtim.tv_sec == fault_mtime.tv_sec && st.st_mtim.tv_nsec == fault_mtime.tv_nsec)
            return;
        fault_mtime = st.st_mtim;
        char text[32] = {};
        if (FILE* f = std::fopen(path, "r")) {
            if (std::fgets(text, sizeof text, f) == nullptr) text[0] = '\0';
            std::fclose(f);
        }
        const std::string fault(text, std::strcspn(text, "\n"));
        printer.set_not_ready(fault == "offline" ? printer::NotReady::Offline
                                                 : printer::NotReady::None);
        printer.set_answers_requests(fault != "noreply");
        note(fault == "offline"   ? "fault offline"
             : fault == "noreply" ? "fault noreply"
                                  : "fault none");
    }
    ~FakeDevice() {
        if (eeprom_file) {
            if (auto e = eeprom_file->save(printer.eeprom().image()))
                std::fprintf(stderr, "fake_ppdev: %s\n", e->c_str());
        }
        if (log) std::fclose(log);
    }
    void note(const char* format, unsigned value = 0) {
        if (!log) return;
        std::fprintf(log, format, value);
        std::fputc('\n', log);
        std::fflush(log);
    }
};

int fake_fd = -1;
std::unique_ptr<FakeDevice> device;

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool is_fake_path(const char* path) {
    const char* fake = env("FAKE_PPDEV_PATH");
    return path != nullptr && fake[0] != '\0' && std::strcmp(path, fake) == 0;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int open_fake(const char* path) {
    const std::string fail = env("FAKE_PPDEV_FAIL");
    if (fail == "enoent") {
        errno = ENOENT;
        return -1;
    }
    if (fail == "eacces") {
        errno = EACCES;
        return -1;
    }
    // An fd of a real character device keeps the number; /dev/null is one.
    int fd = next<int (*)(const char*, int, ...)>("open")("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return fd;
    fake_fd = fd;
    device = std::make_unique<FakeDevice>();
    if (fail == "noreply") device->printer.set_answers_requests(false);
    if (fail == "offline") device->printer.set_not_ready(printer::NotReady::Offline);
    if (fail == "error") device->printer.set_not_ready(printer::NotReady::ErrorNotBusy);
    const std::string model = env("FAKE_PPDEV_MODEL");
    if (!model.empty())
        device->printer.set_identification_text("MFG:RUVIZ;CMD:BDC;MDL:" + model + ";DES:" + model +
                                                ";");
    device->printer.queue_status_replies_before_next_answer(
        std::atoi(env("FAKE_PPDEV_STATUS_REPLIES")));
    device->printer.set_offline_after_writes(std::atoi(env("FAKE_PPDEV_OFFLINE_AFTER_WRITES")));
    const std::vector<std::uint8_t> cut = test::bytes_of_hex(env("FAKE_PPDEV_CUT_FRAME"));
    device->printer.print(cut.data(), cut.size());
    const char* log = env("FAKE_PPDEV_LOG");
    if (log[0] != '\0') device->log = std::fopen(log, "a");
    const char* eeprom = env("FAKE_PPDEV_EEPROM");
    if (eeprom[0] != '\0') {
        device->eeprom_file.emplace(eeprom);
        printer::EepromImage image{};
        if (auto e = device->eeprom_file->load(image)) {
            std::fprintf(stderr, "fake_ppdev: %s\n", e->c_str());
            std::_Exit(2);
        }
        device->printer.eeprom() = printer::Eeprom(image);
        // Each write kept at once, as a printer keeps it whatever befalls the host's process.
        device->printer.eeprom().on_change([](const printer::EepromImage& bytes) {
            if (auto e = device->eeprom_file->save(bytes))
                std::fprintf(stderr, "fake_ppdev: %s\n", e->c_str());
        });
    }
    device->note("open");
    (void)path;
    return fd;
}

int fake_ioctl(unsigned long request, void* arg) {
    const std::string fail = env("FAKE_PPDEV_FAIL");
    auto* byte = static_cast<unsigned char*>(arg);
    switch (request) {
        case PPEXCL:
            return 0;
        case PPCLAIM:
            if (fail == "ebusy") {
                errno = EBUSY;
                return -1;
            }
            if (fail == "notpp") {
                errno = ENOTTY;
                return -1;
            }
            device->claimed = true;
            device->note("claim");
            return 0;
        case PPRELEASE:
            device->claimed = false;
            device->note("release");
            return 0;
        case PPSETMODE:
            return 0;
        case PPDATADIR:  // the data lines' direction: only QEMU's passthrough sets it
            return 0;
        default:
            break;
    }
    if (!device->claimed) {
        errno = EINVAL;
        return -1;
    }
    switch (request) {
        case PPWDATA:
            device->printer.write_register(lpt::DATA, *byte);
            device->note("W D %02X", *byte);
            return 0;
        case PPWCONTROL:
            device->control = *byte;
            device->printer.write_register(lpt::CONTROL, *byte);
            device->note("W C %02X", *byte);
            return 0;
        case PPRSTATUS:
            device->refresh_fault(env("FAKE_PPDEV_FAULT_FILE"));
            *byte = device->printer.read_register(lpt::STATUS);
            device->note("R S %02X", *byte);
            return 0;
        case PPRCONTROL:
            *byte = device->control;  // as the kernel keeps it: the value last written
            return 0;
        case PPRDATA:
            *byte = device->printer.read_register(lpt::DATA);
            return 0;
        case PPNEGOT: {
            const int mode = *static_cast<int*>(arg);
            if (mode == IEEE1284_MODE_COMPAT) {
                device->nibble.terminate();
                device->note("negotiate compatibility");
                return 0;
            }
            if (mode != IEEE1284_MODE_NIBBLE || !device->nibble.negotiate()) {
                device->note("negotiate refused");
                errno = EIO;
                return -1;
            }
            device->note("negotiate nibble, data %u", device->nibble.data_available() ? 1 : 0);
            return 0;
        }
        default:
            errno = ENOTTY;
            return -1;
    }
}

// The kernel's probe file of the stand-in's port, with FAKE_PPDEV_AUTOPROBE as its text.
int open_autoprobe(const char* path) {
    const std::string fake = env("FAKE_PPDEV_PATH");
    const std::string text = env("FAKE_PPDEV_AUTOPROBE");
    const auto slash = fake.rfind('/');
    if (text.empty() || path == nullptr || slash == std::string::npos) return -2;
    if (std::string(path) != "/proc/sys/dev/parport/" + fake.substr(slash + 1) + "/autoprobe")
        return -2;
    int fd = ::memfd_create("autoprobe", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return -1;
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// The fake path opens the stand-in; any other goes to the real function of that name.
int open_or_forward(const char* name, const char* path, int flags, va_list ap) {
    if (is_fake_path(path)) return open_fake(path);
    if (int fd = open_autoprobe(path); fd != -2) return fd;
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    return next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int fd = open_or_forward("open", path, flags, ap);
    va_end(ap);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int fd = open_or_forward("open64", path, flags, ap);
    va_end(ap);
    return fd;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (fd >= 0 && fd == fake_fd && device) return fake_ioctl(request, arg);
    return next<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, arg);
}

ssize_t write(int fd, const void* buf, size_t count) {
    if (fd >= 0 && fd == fake_fd && device) {
        // The kernel's compatibility-mode writer: the printer takes each byte; one it does not
        // take within the time-out (busy) ends the write with a short count, or an error when
        // nothing was written.
        const auto* b = static_cast<const std::uint8_t*>(buf);
        for (size_t i = 0; i < count; ++i) {
            if (device->printer.bios_print(b[i], machine::ForwardPath::Stream) &
                lpt::BIOS_TIMEOUT) {
                device->note("P %02X timed out", b[i]);
                if (i > 0) return static_cast<ssize_t>(i);
                errno = ETIMEDOUT;
                return -1;
            }
            device->note("P %02X", b[i]);
        }
        return static_cast<ssize_t>(count);
    }
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, count);
}

ssize_t read(int fd, void* buf, size_t count) {
    if (fd >= 0 && fd == fake_fd && device) {
        // As the kernel's pp_read in nibble mode after PPNEGOT: what the printer has, two
        // nibbles a byte. While it has nothing, a blocking read loops (the kernel re-reads
        // nDataAvail each time) until data comes or a signal does (EINTR, the program's handlers
        // having no SA_RESTART); a non-blocking one says EAGAIN at once.
        const bool blocking = !(::fcntl(fd, F_GETFL) & O_NONBLOCK);
        for (;;) {
            const std::size_t n = device->nibble.read(static_cast<std::uint8_t*>(buf), count);
            if (n > 0) {
                device->note("read %u", static_cast<unsigned>(n));
                return static_cast<ssize_t>(n);
            }
            if (!blocking) {
                device->note("read EAGAIN");
                errno = EAGAIN;
                return -1;
            }
            // nanosleep is never restarted after a handler: a signal ends the wait as it ends
            // the kernel's.
            const timespec slice{0, 1'000'000};
            if (::nanosleep(&slice, nullptr) != 0 && errno == EINTR) {
                device->note("read EINTR");
                return -1;
            }
        }
    }
    return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, count);
}

int close(int fd) {
    if (fd >= 0 && fd == fake_fd && device) {
        device->note("close");
        device.reset();
        fake_fd = -1;
    }
    return next<int (*)(int)>("close")(fd);
}

}  // extern "C"
