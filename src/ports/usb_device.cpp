// SPDX-License-Identifier: MIT
#include "ports/usb_device.h"

#include <cstdio>
#include <fstream>
#include <vector>
#include <utility>

#include "ports/holders.h"

namespace ports {

namespace {

// Class requests of the printer class.
constexpr std::uint8_t REQUEST_GET_DEVICE_ID = 0;
constexpr std::uint8_t REQUEST_GET_PORT_STATUS = 1;
constexpr std::uint8_t REQUEST_SOFT_RESET = 2;
// bmRequestType: class request to the interface, device to host (A1) and host to device (21).
constexpr std::uint8_t CLASS_IN = 0xA1;
constexpr std::uint8_t CLASS_OUT = 0x21;
constexpr unsigned CONTROL_TIMEOUT_MS = 5000;
// The first ask: what most devices answer whole, and what some accept as the largest request.
constexpr std::size_t DEVICE_ID_MAX = 1024;

// Tells whether the selector names this device. A device whose descriptor cannot be read matches
// no selector, not even First. First accepts every other device, printer or not, and leaves it to
// the caller to look for a printer interface.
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

std::string udev_rule(std::uint16_t vendor, std::uint16_t product) {
    return "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"" + hex4(vendor) + "\", ATTRS{idProduct}==\"" +
           hex4(product) + "\", MODE=\"0660\", GROUP=\"lp\"";
}

}  // namespace

// The list goes before its context, as libusb requires. The argument 1 also drops the list's
// reference on each device; a device that was opened stays valid through the reference its handle
// holds. A null ctx means that there was none or that its ownership was handed on.
UsbDeviceList::~UsbDeviceList() {
    if (list) libusb_free_device_list(list, 1);
    if (ctx) libusb_exit(ctx);
}

bool UsbDeviceList::open(std::string& error) {
    if (int rc = libusb_init(&ctx); rc != 0) {
        ctx = nullptr;
        error = std::string("USB: cannot start libusb: ") + libusb_strerror(rc);
        return false;
    }
    // A negative count is a libusb error code, not a size; list is then set to null so that the
    // destructor frees only the context.
    count = libusb_get_device_list(ctx, &list);
    if (count < 0) {
        error = std::string("USB: cannot list the devices: ") +
                libusb_strerror(static_cast<int>(count));
        list = nullptr;
        return false;
    }
    return true;
}

// Walks every alternate setting of every interface, since a printer may offer its one-way and
// two-way protocols as settings of the same interface. The result holds copies of the numbers, so
// it outlives the descriptor.
UsbPrinterInterface choose_printer_interface(const libusb_config_descriptor& config) {
    UsbPrinterInterface best;
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& iface = config.interface[i];
        for (int a = 0; a < iface.num_altsetting; ++a) {
            const libusb_interface_descriptor& d = iface.altsetting[a];
            if (d.bInterfaceClass != LIBUSB_CLASS_PRINTER ||
                d.bInterfaceSubClass != USB_PRINTER_SUBCLASS)
                continue;
            UsbPrinterInterface p;
            p.found = true;
            p.number = d.bInterfaceNumber;
            p.alt_setting = d.bAlternateSetting;
            p.config_value = config.bConfigurationValue;
            for (int e = 0; e < d.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = d.endpoint[e];
                if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                // The direction bit of the address sorts the endpoints; if a setting has several
                // bulk endpoints in one direction, the last one listed is kept.
                if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN)
                    p.in_endpoint = ep.bEndpointAddress;
                else
                    p.out_endpoint = ep.bEndpointAddress;
            }
            // Endpoint 0 is the control endpoint and never a bulk one, so 0 can stand for none.
            // Without bulk OUT nothing could be printed and the setting is passed over.
            if (p.out_endpoint == 0) continue;
            p.protocol = d.bInterfaceProtocol;
            p.bidirectional =
                d.bInterfaceProtocol == USB_PROTOCOL_BIDIRECTIONAL && p.in_endpoint != 0;
            // The first usable setting stays unless a bidirectional one replaces it, and the first
            // bidirectional one is final. With setting 0 of protocol 1 and setting 1 of protocol 2
            // with bulk IN, setting 1 wins.
            if (!best.found || (p.bidirectional && !best.bidirectional)) best = p;
        }
    }
    return best;
}

UsbPrinterInterface find_printer_interface(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    // An unconfigured device has no active configuration; its first one is read instead. Only when
    // both reads fail is the result one with found false.
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return {};
    const UsbPrinterInterface best = choose_printer_interface(*config);
    libusb_free_config_descriptor(config);
    return best;
}

std::string usb_location(libusb_device* device) {
    std::uint8_t ports[8];
    // A negative n (an error) or 0 (a root hub) skips the loop and leaves the bus number alone.
    // Bus 1 with ports 2 and 4 gives 1-2.4.
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string s = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < n; ++i) s += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return s;
}

std::string driver_device_id(const std::string& location, const UsbPrinterInterface& p) {
    // For location 1-2, configuration 1 and interface 0 the directory is 1-2:1.0. Where the
    // attribute does not exist, as when another driver or none is bound, getline reads nothing and
    // the ID stays empty.
    std::ifstream in("/sys/bus/usb/devices/" + location + ":" + std::to_string(p.config_value) +
                     "." + std::to_string(p.number) + "/ieee1284_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// A two-byte length (big-endian, counting itself), then the string.
std::string device_id_from_reply(const unsigned char* buffer, int received) {
    // This also catches libusb's negative error codes, before the cast below would turn them into
    // huge sizes.
    if (received < 2) return {};
    const auto rc = static_cast<std::size_t>(received);
    // With 50 bytes received that start 32h 00h, the big-endian reading is 12800 and does not fit;
    // swapped it is 50 and does.
    std::size_t length = (static_cast<std::size_t>(buffer[0]) << 8) | buffer[1];
    // Some devices send the length little-endian; a length past what came is read as such.
    if (length > rc) length = (static_cast<std::size_t>(buffer[1]) << 8) | buffer[0];
    // Neither order fits, or the length is too small to count itself: everything received is used.
    // From here length is at least 2, so the subtraction below cannot wrap.
    if (length > rc || length < 2) length = rc;
    return std::string(reinterpret_cast<const char*>(buffer) + 2, length - 2);
}

std::string read_device_id(libusb_device_handle* handle, const UsbPrinterInterface& p, int& rc) {
    std::vector<unsigned char> buffer(DEVICE_ID_MAX);
    // Captures by reference, so a second call uses the buffer at its new size and overwrites rc.
    auto ask = [&] {
        // This request wants the interface in the high byte of wIndex and the alternate setting in
        // the low byte: interface 1, setting 2 is 0102h. The other class requests below carry the
        // plain interface number.
        rc = libusb_control_transfer(handle, CLASS_IN, REQUEST_GET_DEVICE_ID, 0,
                                     static_cast<std::uint16_t>((p.number << 8) | p.alt_setting),
                                     buffer.data(), static_cast<std::uint16_t>(buffer.size()),
                                     CONTROL_TIMEOUT_MS);
    };
    ask();
    // A longer ID says so in its 16-bit length: asked again for all of it, not cut at 1 KiB.
    if (rc == static_cast<int>(DEVICE_ID_MAX)) {
        // Only a completely filled buffer can hide a longer ID. Bytes 05h DCh announce 1500, so
        // the second request asks for 1500 bytes; a 16-bit length always fits the request's size
        // field.
        const std::size_t length = (static_cast<std::size_t>(buffer[0]) << 8) | buffer[1];
        if (length > DEVICE_ID_MAX) {
            std::vector<unsigned char> first = buffer;
            buffer.assign(length, 0);
            ask();
            if (rc < static_cast<int>(DEVICE_ID_MAX)) {  // refused: the first answer stands
                buffer = std::move(first);
                rc = static_cast<int>(DEVICE_ID_MAX);
            }
        }
    }
    return device_id_from_reply(buffer.data(), rc);
}

// Goes through listing, choosing, opening, claiming and reading the ID, in that order. Each early
// return destroys the half-built device, whose destructor undoes just the steps done so far, as
// handle_, claimed_ and context_ record them.
std::unique_ptr<UsbDevice> UsbDevice::open(const UsbSelector& selector, std::string& error,
                                           io::Reason* reason) {
    io::Reason unused = io::Reason::None;
    io::Reason& why = reason != nullptr ? *reason : unused;
    // The default class for a failure; the branches below overwrite it where they know a more
    // exact one, and success sets None at the very end.
    why = io::Reason::PortFailed;
    auto device = std::unique_ptr<UsbDevice>(new UsbDevice());
    // The list goes before the device: it is freed first, while the context still stands.
    UsbDeviceList c;
    if (!c.open(error)) return nullptr;
    // The device takes over the context, which must live as long as its handle. Clearing c.ctx
    // keeps the list's destructor from ending it at the return.
    device->context_ = std::exchange(c.ctx, nullptr);
    libusb_device** const list = c.list;
    const ssize_t count = c.count;
    libusb_device* chosen = nullptr;
    libusb_device* unidirectional = nullptr;
    int unidirectional_protocol = 0;
    bool named_exists = false;
    UsbPrinterInterface p;
    // Stops at the first bidirectional printer. The first one without that ability is remembered
    // only to explain the failure, and is never opened.
    for (ssize_t i = 0; i < count && !chosen; ++i) {
        const std::string location = usb_location(list[i]);
        if (!selected(selector, list[i], location)) continue;
        // Set before the interface check, so that a device that is present but no printer gets a
        // different message from one that is absent.
        named_exists = true;
        const UsbPrinterInterface candidate = find_printer_interface(list[i]);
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
        // For First, named_exists says only that some USB device was there, so it does not count;
        // a named device that exists but does not serve is UnusablePort.
        why = unidirectional || (selector.kind != UsbSelector::Kind::First && named_exists)
                  ? io::Reason::UnusablePort
                  : io::Reason::NoSuchPort;
        if (unidirectional) {
            libusb_device_descriptor d{};
            libusb_get_device_descriptor(unidirectional, &d);
            const std::string which = "USB printer usb:" + usb_location(unidirectional) + " (" +
                                      hex4(d.idVendor) + ":" + hex4(d.idProduct) + ")";
            if (unidirectional_protocol == USB_PROTOCOL_UNIDIRECTIONAL)
                error = which +
                        " is unidirectional only: it cannot send replies, so identification and "
                        "EEPROM reads cannot work.";
            else if (unidirectional_protocol == USB_PROTOCOL_IEEE1284_4)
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
    device->name_ =
        "usb:" + usb_location(chosen) + " " + hex4(d.idVendor) + ":" + hex4(d.idProduct);
    int rc = libusb_open(chosen, &device->handle_);
    if (rc != 0) {
        device->handle_ = nullptr;
        if (rc == LIBUSB_ERROR_ACCESS) {
            why = io::Reason::PermissionDenied;
            error = device->name_ +
                    ": permission denied. Give your user access with a udev rule: put the line\n"
                    "  " +
                    udev_rule(d.idVendor, d.idProduct) +
                    "\ninto /etc/udev/rules.d/60-vudovo-service.rules, run sudo udevadm control "
                    "--reload && sudo udevadm trigger, add yourself to the group (sudo usermod "
                    "-aG lp $USER), log in again and plug the printer in again.";
        } else {
            error = device->name_ + ": cannot open: " + libusb_strerror(rc);
        }
        return nullptr;
    }
    device->interface_ = p.number;
    device->out_endpoint_ = p.out_endpoint;
    device->in_endpoint_ = p.in_endpoint;
    // The kernel's printer driver (usblp) is detached for the session; releasing the interface
    // binds it again.
    libusb_set_auto_detach_kernel_driver(device->handle_, 1);
    // The automatic detach takes effect inside the claim, so it has to be switched on before this
    // call.
    rc = libusb_claim_interface(device->handle_, p.number);
    if (rc != 0) {
        if (rc == LIBUSB_ERROR_BUSY) {
            why = io::Reason::PortBusy;
            char node[32];
            // The device node is named by bus number and device address, not by port: bus 1,
            // address 7 is /dev/bus/usb/001/007.
            std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u",
                          libusb_get_bus_number(libusb_get_device(device->handle_)),
                          libusb_get_device_address(libusb_get_device(device->handle_)));
            const std::string holders = processes_holding(node);
            error = device->name_ + ": the printer is held by another program (" +
                    (holders.empty() ? std::string("a print job under way?") : holders) +
                    "). Let the job end or cancel it (lpstat -o; cancel JOB), or stop the "
                    "program that uses it, then start again.";
        } else if (rc == LIBUSB_ERROR_ACCESS) {
            why = io::Reason::PermissionDenied;
            error = device->name_ + ": permission denied when claiming the printer interface.";
        } else {
            error = device->name_ + ": cannot claim the printer interface: " + libusb_strerror(rc);
        }
        return nullptr;
    }
    // From here on release() has an interface to give back.
    device->claimed_ = true;
    // The chosen endpoints belong to this setting and work only once it is selected, which libusb
    // allows only on a claimed interface. A failure keeps the reason PortFailed.
    if (p.alt_setting != 0) {
        rc = libusb_set_interface_alt_setting(device->handle_, p.number, p.alt_setting);
        if (rc != 0) {
            error =
                device->name_ + ": cannot select the bidirectional setting: " + libusb_strerror(rc);
            return nullptr;
        }
    }
    // A printer that does not answer with its ID is still usable: device_id_ stays empty and the
    // open goes on. Only an unplugged device ends it.
    int id_rc = 0;
    device->device_id_ = read_device_id(device->handle_, p, id_rc);
    if (id_rc == LIBUSB_ERROR_NO_DEVICE) {
        why = io::Reason::Disconnected;
        error = device->name_ + ": the printer was unplugged.";
        return nullptr;
    }
    why = io::Reason::None;
    return device;
}

// The handle must be closed before its context ends, so release() comes first; after an earlier
// release() it does nothing.
UsbDevice::~UsbDevice() {
    release();
    if (context_ != nullptr) libusb_exit(context_);
}

// A null handle marks the device as closed, which is also what is_open() tests, so repeated calls
// are harmless. The interface is released while the handle is still open, since that needs it.
void UsbDevice::release() {
    if (handle_ == nullptr) return;
    if (claimed_) libusb_release_interface(handle_, interface_);
    claimed_ = false;
    libusb_close(handle_);
    handle_ = nullptr;
}

// A transfer that times out may still have moved some bytes, so sent counts even when the result
// is an error; the caller must drop those bytes before it retries.
int UsbDevice::bulk_out(unsigned char* data, int length, int& sent, unsigned timeout_ms) {
    sent = 0;
    return libusb_bulk_transfer(handle_, out_endpoint_, data, length, &sent, timeout_ms);
}

// As with bulk_out, received can be above 0 beside an error code, and those bytes are part of the
// reply.
int UsbDevice::bulk_in(unsigned char* data, int length, int& received, unsigned timeout_ms) {
    received = 0;
    return libusb_bulk_transfer(handle_, in_endpoint_, data, length, &received, timeout_ms);
}

int UsbDevice::clear_out_halt() {
    return libusb_clear_halt(handle_, out_endpoint_);
}

int UsbDevice::clear_in_halt() {
    return libusb_clear_halt(handle_, in_endpoint_);
}

// Success is 1, the number of bytes transferred, not 0. On any other result status keeps the
// caller's earlier value.
int UsbDevice::get_port_status(std::uint8_t& status) {
    unsigned char b = 0;
    const int rc =
        libusb_control_transfer(handle_, CLASS_IN, REQUEST_GET_PORT_STATUS, 0,
                                static_cast<std::uint16_t>(interface_), &b, 1, CONTROL_TIMEOUT_MS);
    if (rc == 1) status = b;
    return rc;
}

// The request has no data stage, so success is 0 here and a negative result is an error.
int UsbDevice::soft_reset() {
    return libusb_control_transfer(handle_, CLASS_OUT, REQUEST_SOFT_RESET, 0,
                                   static_cast<std::uint16_t>(interface_), nullptr, 0,
                                   CONTROL_TIMEOUT_MS);
}

}  // namespace ports
