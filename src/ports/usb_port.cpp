#include "ports/usb_port.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "link/lpt_registers.h"
#include "machine/machine.h"

namespace host {

namespace {

// USB printer class (interface class 7, subclass 1).
constexpr std::uint8_t PRINTER_SUBCLASS = 1;
constexpr std::uint8_t PROTOCOL_UNIDIRECTIONAL = 1;
constexpr std::uint8_t PROTOCOL_BIDIRECTIONAL = 2;
constexpr std::uint8_t PROTOCOL_IEEE1284_4 = 3;
// Class requests of the printer class.
constexpr std::uint8_t REQUEST_GET_DEVICE_ID = 0;
constexpr std::uint8_t REQUEST_GET_PORT_STATUS = 1;
constexpr std::uint8_t REQUEST_SOFT_RESET = 2;
// bmRequestType: class request to the interface, device to host (A1) and host to device (21).
constexpr std::uint8_t CLASS_IN = 0xA1;
constexpr std::uint8_t CLASS_OUT = 0x21;
// GET_PORT_STATUS bits.
constexpr std::uint8_t PORT_PAPER_EMPTY = 0x20;
constexpr std::uint8_t PORT_SELECTED = 0x10;
constexpr std::uint8_t PORT_NOT_ERROR = 0x08;
constexpr unsigned CONTROL_TIMEOUT_MS = 5000;
constexpr std::size_t DEVICE_ID_MAX = 1024;
constexpr std::size_t IN_TRANSFER_BYTES = 1024;
// Between retries of a stalled bulk OUT, after its halt is cleared.
constexpr std::uint64_t STALL_RETRY_PAUSE_US = 10'000;
// While the printer does not take bytes, a status read retries the transfer at most this often.
constexpr std::uint64_t BUSY_RETRY_INTERVAL_US = 100'000;
constexpr unsigned BUSY_RETRY_MS = 10;

std::string hex4(std::uint16_t v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04x", v);
    return s;
}

struct PrinterInterface {
    bool found = false;
    bool bidirectional = false;
    int protocol = 0;
    int number = 0;
    int alt_setting = 0;
    unsigned char out_endpoint = 0;
    unsigned char in_endpoint = 0;
    int config_value = 1;
};

// The printer-class interface of the active configuration, the bidirectional one preferred.
PrinterInterface find_printer_interface(libusb_device* device) {
    PrinterInterface best;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return best;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& iface = config->interface[i];
        for (int a = 0; a < iface.num_altsetting; ++a) {
            const libusb_interface_descriptor& d = iface.altsetting[a];
            if (d.bInterfaceClass != LIBUSB_CLASS_PRINTER ||
                d.bInterfaceSubClass != PRINTER_SUBCLASS)
                continue;
            PrinterInterface p;
            p.found = true;
            p.number = d.bInterfaceNumber;
            p.alt_setting = d.bAlternateSetting;
            p.config_value = config->bConfigurationValue;
            for (int e = 0; e < d.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = d.endpoint[e];
                if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN)
                    p.in_endpoint = ep.bEndpointAddress;
                else
                    p.out_endpoint = ep.bEndpointAddress;
            }
            if (p.out_endpoint == 0) continue;
            p.protocol = d.bInterfaceProtocol;
            p.bidirectional = d.bInterfaceProtocol == PROTOCOL_BIDIRECTIONAL && p.in_endpoint != 0;
            if (!best.found || (p.bidirectional && !best.bidirectional)) best = p;
        }
    }
    libusb_free_config_descriptor(config);
    return best;
}

std::string location_of(libusb_device* device) {
    std::uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string s = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < n; ++i) s += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return s;
}

// The device ID the kernel's printer driver read, from its sysfs attribute of the interface.
std::string driver_device_id(const std::string& location, const PrinterInterface& p) {
    std::ifstream in("/sys/bus/usb/devices/" + location + ":" + std::to_string(p.config_value) +
                     "." + std::to_string(p.number) + "/ieee1284_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// GET_DEVICE_ID: a two-byte length (big-endian, counting itself), then the string.
std::string read_device_id(libusb_device_handle* handle, const PrinterInterface& p, int& rc) {
    unsigned char buffer[DEVICE_ID_MAX];
    rc = libusb_control_transfer(handle, CLASS_IN, REQUEST_GET_DEVICE_ID, 0,
                                 static_cast<std::uint16_t>((p.number << 8) | p.alt_setting),
                                 buffer, sizeof buffer, CONTROL_TIMEOUT_MS);
    if (rc < 2) return {};
    std::size_t length = (static_cast<std::size_t>(buffer[0]) << 8) | buffer[1];
    // Some devices send the length little-endian; a length past what came is read as such.
    if (length > static_cast<std::size_t>(rc))
        length = (static_cast<std::size_t>(buffer[1]) << 8) | buffer[0];
    if (length > static_cast<std::size_t>(rc) || length < 2) length = static_cast<std::size_t>(rc);
    return std::string(reinterpret_cast<const char*>(buffer) + 2, length - 2);
}

bool selected(const UsbSelector& s, libusb_device* device, const std::string& location) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) != 0) return false;
    switch (s.kind) {
        case UsbSelector::Kind::First:
            return true;
        case UsbSelector::Kind::VidPid:
            return d.idVendor == s.vendor && d.idProduct == s.product;
        case UsbSelector::Kind::Location:
            return location == s.location;
    }
    return false;
}

std::string selector_text(const UsbSelector& s) {
    switch (s.kind) {
        case UsbSelector::Kind::VidPid:
            return "usb:" + hex4(s.vendor) + ":" + hex4(s.product);
        case UsbSelector::Kind::Location:
            return "usb:" + s.location;
        default:
            return "usb";
    }
}

std::string udev_rule(std::uint16_t vendor, std::uint16_t product) {
    return "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"" + hex4(vendor) + "\", ATTRS{idProduct}==\"" +
           hex4(product) + "\", MODE=\"0660\", GROUP=\"lp\"";
}

// libusb's own context, closed however the caller leaves.
struct Context {
    libusb_context* ctx = nullptr;
    libusb_device** list = nullptr;
    ssize_t count = 0;
    ~Context() {
        if (list) libusb_free_device_list(list, 1);
        if (ctx) libusb_exit(ctx);
    }
};

bool open_context(Context& c, std::string& error) {
    if (int rc = libusb_init(&c.ctx); rc != 0) {
        c.ctx = nullptr;
        error = std::string("USB: cannot start libusb: ") + libusb_strerror(rc);
        return false;
    }
    c.count = libusb_get_device_list(c.ctx, &c.list);
    if (c.count < 0) {
        error = std::string("USB: cannot list the devices: ") +
                libusb_strerror(static_cast<int>(c.count));
        c.list = nullptr;
        return false;
    }
    return true;
}

}  // namespace

bool names_usb_port(const std::string& port) {
    return port == "usb" || port.rfind("usb:", 0) == 0;
}

std::optional<UsbSelector> parse_usb_selector(const std::string& port, std::string& error) {
    UsbSelector s;
    if (port == "usb") return s;
    const std::string rest = port.substr(4);
    auto hex = [](const std::string& t, std::uint16_t& v) {
        if (t.empty() || t.size() > 4 ||
            t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        char* end = nullptr;
        const unsigned long n = std::strtoul(t.c_str(), &end, 16);
        if (*end != '\0') return false;
        v = static_cast<std::uint16_t>(n);
        return true;
    };
    if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
        s.kind = UsbSelector::Kind::VidPid;
        if (hex(rest.substr(0, colon), s.vendor) && hex(rest.substr(colon + 1), s.product))
            return s;
    } else if (const std::size_t dash = rest.find('-');
               dash != std::string::npos && dash > 0 && dash + 1 < rest.size()) {
        // BUS-PORT[.PORT...]: digits, one dash, dots between port numbers.
        bool ok = rest.find_first_not_of("0123456789-.") == std::string::npos &&
                  rest.find('-', dash + 1) == std::string::npos && rest.back() != '.' &&
                  rest.find("..") == std::string::npos && rest[dash + 1] != '.';
        if (ok) {
            s.kind = UsbSelector::Kind::Location;
            s.location = rest;
            return s;
        }
    }
    error = "--port " + port +
            ": a USB printer is named usb, usb:VID:PID (hexadecimal, as lsusb shows them) or "
            "usb:BUS-PORT (as in /sys/bus/usb/devices, such as usb:1-2)";
    return std::nullopt;
}

std::optional<std::vector<UsbPrinter>> list_usb_printers(std::string& error) {
    Context c;
    if (!open_context(c, error)) return std::nullopt;
    std::vector<UsbPrinter> printers;
    for (ssize_t i = 0; i < c.count; ++i) {
        libusb_device* device = c.list[i];
        const PrinterInterface p = find_printer_interface(device);
        if (!p.found) continue;
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(device, &d);
        UsbPrinter printer;
        printer.location = location_of(device);
        printer.vendor = d.idVendor;
        printer.product = d.idProduct;
        printer.bidirectional = p.bidirectional;
        libusb_device_handle* handle = nullptr;
        if (int rc = libusb_open(device, &handle); rc != 0) {
            printer.note = rc == LIBUSB_ERROR_ACCESS ? "permission denied" : libusb_strerror(rc);
        } else {
            if (libusb_kernel_driver_active(handle, p.number) == 1) {
                // A print job may be under way through the kernel's driver: it is left alone.
                printer.device_id = driver_device_id(printer.location, p);
                if (printer.device_id.empty()) printer.note = "held by the kernel's printer driver";
            } else if (libusb_claim_interface(handle, p.number) != 0) {
                printer.note = "held by another program";
            } else {
                int rc_id = 0;
                printer.device_id = read_device_id(handle, p, rc_id);
                if (printer.device_id.empty()) printer.note = "no device ID";
                libusb_release_interface(handle, p.number);
            }
            libusb_close(handle);
        }
        printers.push_back(std::move(printer));
    }
    return printers;
}

std::unique_ptr<UsbPort> UsbPort::open(const UsbSelector& selector, machine::Clock& clock,
                                       printer::Trace& trace, std::string& error) {
    auto port = std::unique_ptr<UsbPort>(new UsbPort(clock, trace));
    // The list goes before the port: it is freed first, while the context still stands.
    Context c;
    if (!open_context(c, error)) return nullptr;
    port->context_ = std::exchange(c.ctx, nullptr);
    libusb_device** const list = c.list;
    const ssize_t count = c.count;
    libusb_device* chosen = nullptr;
    libusb_device* unidirectional = nullptr;
    int unidirectional_protocol = 0;
    bool named_exists = false;
    PrinterInterface p;
    for (ssize_t i = 0; i < count && !chosen; ++i) {
        const std::string location = location_of(list[i]);
        if (!selected(selector, list[i], location)) continue;
        named_exists = true;
        const PrinterInterface candidate = find_printer_interface(list[i]);
        if (!candidate.found) continue;
        if (candidate.bidirectional) {
            chosen = list[i];
            p = candidate;
        } else if (!unidirectional) {
            unidirectional = list[i];
            unidirectional_protocol = candidate.protocol;
        }
    }
    const std::string asked = selector_text(selector);
    if (!chosen) {
        if (unidirectional) {
            libusb_device_descriptor d{};
            libusb_get_device_descriptor(unidirectional, &d);
            const std::string which = "USB printer usb:" + location_of(unidirectional) + " (" +
                                      hex4(d.idVendor) + ":" + hex4(d.idProduct) + ")";
            if (unidirectional_protocol == PROTOCOL_UNIDIRECTIONAL)
                error = which +
                        " is unidirectional only: it cannot send replies, so identification and "
                        "EEPROM reads cannot work.";
            else if (unidirectional_protocol == PROTOCOL_IEEE1284_4)
                error = which +
                        " offers no bidirectional interface: it speaks IEEE 1284.4 packets "
                        "(protocol 3), which this program does not.";
            else
                error = which + " offers no bidirectional interface (printer protocol " +
                        std::to_string(unidirectional_protocol) + ").";
            error +=
                " Use a bidirectional printer cable (USB printer class, bidirectional "
                "protocol) or a parallel port.";
        } else if (selector.kind != UsbSelector::Kind::First && named_exists) {
            error = asked +
                    ": this USB device is not a printer-class device (a cable that "
                    "shows up as a serial port or a disk cannot work).";
        } else {
            error = asked +
                    ": no USB printer found. Is the printer on and its cable plugged in? "
                    "(lsusb lists the USB devices; vudovo-service --list-ports those it "
                    "can use)";
        }
        return nullptr;
    }
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(chosen, &d);
    port->name_ = "usb:" + location_of(chosen) + " " + hex4(d.idVendor) + ":" + hex4(d.idProduct);
    int rc = libusb_open(chosen, &port->handle_);
    if (rc != 0) {
        port->handle_ = nullptr;
        if (rc == LIBUSB_ERROR_ACCESS) {
            error = port->name_ +
                    ": permission denied. Give your user access with a udev rule: put the line\n"
                    "  " +
                    udev_rule(d.idVendor, d.idProduct) +
                    "\ninto /etc/udev/rules.d/60-vudovo-service.rules, run sudo udevadm control "
                    "--reload && sudo udevadm trigger, add yourself to the group (sudo usermod "
                    "-aG lp $USER), log in again and plug the printer in again.";
        } else {
            error = port->name_ + ": cannot open: " + libusb_strerror(rc);
        }
        return nullptr;
    }
    port->interface_ = p.number;
    port->alt_setting_ = p.alt_setting;
    port->out_endpoint_ = p.out_endpoint;
    port->in_endpoint_ = p.in_endpoint;
    // The kernel's printer driver (usblp) is detached for the session; releasing the interface
    // binds it again.
    libusb_set_auto_detach_kernel_driver(port->handle_, 1);
    rc = libusb_claim_interface(port->handle_, p.number);
    if (rc != 0) {
        if (rc == LIBUSB_ERROR_BUSY) {
            error = port->name_ +
                    ": the printer is held by another program (a print job under way?). Let the "
                    "job end or cancel it (lpstat -o; cancel JOB), or stop the program that "
                    "uses it, then start again.";
        } else if (rc == LIBUSB_ERROR_ACCESS) {
            error = port->name_ + ": permission denied when claiming the printer interface.";
        } else {
            error = port->name_ + ": cannot claim the printer interface: " + libusb_strerror(rc);
        }
        return nullptr;
    }
    port->claimed_ = true;
    if (p.alt_setting != 0) {
        rc = libusb_set_interface_alt_setting(port->handle_, p.number, p.alt_setting);
        if (rc != 0) {
            error =
                port->name_ + ": cannot select the bidirectional setting: " + libusb_strerror(rc);
            return nullptr;
        }
    }
    int id_rc = 0;
    port->device_id_ = read_device_id(port->handle_, p, id_rc);
    if (id_rc == LIBUSB_ERROR_NO_DEVICE) {
        error = port->name_ + ": the printer was unplugged.";
        return nullptr;
    }
    return port;
}

UsbPort::~UsbPort() {
    close();
    if (context_ != nullptr) libusb_exit(context_);
}

void UsbPort::close() {
    if (handle_ == nullptr) return;
    if (!dead_) {
        // What is gathered still goes out, briefly: the session is ending.
        dead_ = true;  // no throwing from here on
        if (!gathered_.empty()) {
            int sent = 0;
            libusb_bulk_transfer(handle_, out_endpoint_, gathered_.data(),
                                 static_cast<int>(gathered_.size()), &sent, 1000);
            taken(static_cast<std::size_t>(sent));
            if (!gathered_.empty()) {
                bytes_lost_ += gathered_.size();
                trace_.comment(std::to_string(gathered_.size()) +
                               " bytes were not taken by the printer");
            }
            gathered_.clear();
            gathered_paths_.clear();
        }
    }
    if (claimed_) libusb_release_interface(handle_, interface_);
    claimed_ = false;
    libusb_close(handle_);
    handle_ = nullptr;
}

void UsbPort::gone(const char* what) {
    dead_ = true;
    failure_ =
        "USB printer " + name_ + " was disconnected while " + what + "; the session ended there";
    trace_.end_line();
    trace_.comment(failure_);
    throw machine::ProgramExit{1};
}

void UsbPort::check_gone(int rc, const char* what) {
    if (rc == LIBUSB_ERROR_NO_DEVICE && !dead_) gone(what);
}

void UsbPort::flush() {
    if (gathered_.empty() || dead_) return;
    if (out_stalled_ && clock_.now_us() < retry_at_) return;
    const unsigned budget_ms = out_stalled_ ? BUSY_RETRY_MS : OUT_TIMEOUT_MS;
    const std::uint64_t deadline = clock_.now_us() + budget_ms * 1000ull;
    while (!gathered_.empty()) {
        const std::uint64_t now = clock_.now_us();
        const unsigned left_ms =
            now >= deadline ? 1 : static_cast<unsigned>((deadline - now + 999) / 1000);
        int n = 0;
        const int rc = libusb_bulk_transfer(handle_, out_endpoint_, gathered_.data(),
                                            static_cast<int>(gathered_.size()), &n, left_ms);
        // What was taken is off the list at once: a stop during the retry pause below must not
        // send it twice.
        taken(static_cast<std::size_t>(n));
        if (rc == 0) continue;
        check_gone(rc, "sending to it");
        if (rc == LIBUSB_ERROR_PIPE) {
            // A stalled endpoint: the printer refused the data. The halt is cleared and the
            // rest sent again until the time-out.
            check_gone(libusb_clear_halt(handle_, out_endpoint_), "clearing a stall");
            if (clock_.now_us() >= deadline) break;
            clock_.pause_us(STALL_RETRY_PAUSE_US);
            continue;
        }
        break;  // time-out or another error: not taken now
    }
    out_stalled_ = !gathered_.empty();
    if (out_stalled_) retry_at_ = clock_.now_us() + BUSY_RETRY_INTERVAL_US;
}

void UsbPort::taken(std::size_t count) {
    // The trace shows what the printer received: bytes are traced as the device takes them.
    for (std::size_t i = 0; i < count; ++i) trace_.received(gathered_[i], gathered_paths_[i]);
    const auto n = static_cast<std::ptrdiff_t>(count);
    gathered_.erase(gathered_.begin(), gathered_.begin() + n);
    gathered_paths_.erase(gathered_paths_.begin(), gathered_paths_.begin() + n);
}

std::uint8_t UsbPort::compat_status() {
    const std::uint64_t now = clock_.now_us();
    if (!dead_ && (!port_status_known_ || now >= port_status_at_ + PORT_STATUS_FRESH_US)) {
        unsigned char b = 0;
        const int rc = libusb_control_transfer(handle_, CLASS_IN, REQUEST_GET_PORT_STATUS, 0,
                                               static_cast<std::uint16_t>(interface_), &b, 1,
                                               CONTROL_TIMEOUT_MS);
        check_gone(rc, "reading the port status");
        if (rc == 1) port_status_ = b;
        port_status_known_ = true;
        port_status_at_ = clock_.now_us();
    }
    std::uint8_t s = lpt::STATUS_NACK;
    if (port_status_ & PORT_SELECTED) s |= lpt::STATUS_SELECT;
    if (port_status_ & PORT_PAPER_EMPTY) s |= lpt::STATUS_PERROR;
    if (port_status_ & PORT_NOT_ERROR) s |= lpt::STATUS_NFAULT;
    if (!out_stalled_) s |= lpt::STATUS_NBUSY;
    return s;
}

std::uint8_t UsbPort::bios_print(std::uint8_t byte, machine::ForwardPath path) {
    if (out_stalled_) {
        // The printer has not taken what came before: the BIOS waits its time-out for it, and
        // this byte is lost if it is not taken by then.
        out_stalled_ = false;  // the full time-out, not a busy poll's retry
        flush();
        if (out_stalled_) {
            ++bytes_lost_;
            return static_cast<std::uint8_t>(lpt::bios_status_from_register(compat_status()) |
                                             lpt::BIOS_TIMEOUT);
        }
    }
    gathered_.push_back(byte);
    gathered_paths_.push_back(path);
    if (gathered_.size() >= GATHER_BYTES) flush();
    return lpt::bios_status_from_register(compat_status());
}

std::uint8_t UsbPort::bios_status() {
    flush();
    return lpt::bios_status_from_register(compat_status());
}

bool UsbPort::read_reply(unsigned wait_ms) {
    if (dead_ || in_endpoint_ == 0) return false;
    unsigned char buffer[IN_TRANSFER_BYTES];
    int n = 0;
    const int rc = libusb_bulk_transfer(handle_, in_endpoint_, buffer, sizeof buffer, &n, wait_ms);
    check_gone(rc, "reading its reply");
    if (rc == LIBUSB_ERROR_PIPE) libusb_clear_halt(handle_, in_endpoint_);
    replies_.insert(replies_.end(), buffer, buffer + n);
    return n > 0;
}

void UsbPort::soft_reset() {
    replies_.clear();
    const int rc = libusb_control_transfer(handle_, CLASS_OUT, REQUEST_SOFT_RESET, 0,
                                           static_cast<std::uint16_t>(interface_), nullptr, 0,
                                           CONTROL_TIMEOUT_MS);
    check_gone(rc, "resetting it");
}

std::uint8_t UsbPort::read_register(int offset) {
    switch (offset) {
        case lpt::DATA:
            return data_;
        case lpt::STATUS:
            if (peripheral_.in_nibble_mode()) return peripheral_.status(0);
            flush();
            return compat_status();
        default:
            return static_cast<std::uint8_t>(control_ | 0xC0);
    }
}

void UsbPort::write_register(int offset, std::uint8_t value) {
    if (offset == lpt::DATA) {
        data_ = value;
        return;
    }
    if (offset != lpt::CONTROL) return;
    control_ = value;
    // The request reaches the printer before any handshake for its reply.
    flush();
    using Phase = printer::NibblePeripheral::Phase;
    const Phase phase = peripheral_.phase();
    const bool host_busy_low = value & lpt::CONTROL_NAUTOFD;
    const bool strobe_low = value & lpt::CONTROL_NSTROBE;
    if (replies_.empty()) {
        if (phase == Phase::Negotiating && !host_busy_low && !strobe_low) {
            // Event 4: the answer (event 5) tells whether reply data is available.
            read_reply(NEGOTIATION_REPLY_WAIT_MS);
        } else if ((phase == Phase::ReverseIdle && host_busy_low) ||
                   (phase == Phase::HighNibble && !host_busy_low)) {
            // More of a reply than one transfer brought.
            read_reply(CONTINUATION_WAIT_MS);
        }
    }
    peripheral_.control_written(value, data_);
    reply_trace_ += peripheral_.take_transferred();
    if (!peripheral_.in_nibble_mode() || peripheral_.phase() == Phase::Terminating) {
        if (!reply_trace_.empty()) trace_.sent(reply_trace_, "reply");
        reply_trace_.clear();
    }
    if (std::string note = peripheral_.take_protocol_note(); !note.empty()) trace_.comment(note);
    if (peripheral_.take_reset()) soft_reset();
}

}  // namespace host
