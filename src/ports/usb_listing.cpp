// SPDX-License-Identifier: MIT
#include "ports/usb_listing.h"

#include "ports/usb_device.h"

namespace ports {

// Builds the printer list by walking libusb's devices and keeping those with a usable printer
// interface. Each is opened briefly for its device ID, read through the kernel driver's attribute
// or by a claim of its own. One that cannot be opened or claimed is still listed, with a note, so
// only a failure to start libusb or list devices gives nothing.
std::optional<std::vector<UsbPrinter>> list_usb_printers(std::string& error) {
    UsbDeviceList c;
    if (!c.open(error)) return std::nullopt;
    std::vector<UsbPrinter> printers;
    for (ssize_t i = 0; i < c.count; ++i) {
        libusb_device* device = c.list[i];
        const UsbPrinterInterface p = find_printer_interface(device);
        if (!p.found) continue;
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(device, &d);
        UsbPrinter printer;
        printer.location = usb_location(device);
        printer.vendor = d.idVendor;
        printer.product = d.idProduct;
        printer.bidirectional = p.bidirectional;
        libusb_device_handle* handle = nullptr;
        if (int rc = libusb_open(device, &handle); rc != 0) {
            printer.note = rc == LIBUSB_ERROR_ACCESS ? "permission denied" : libusb_strerror(rc);
        } else {
            // Only 1 means that a kernel driver is bound; 0 and error codes go on to the claim,
            // which settles whether the interface can be had.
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
                // Held just for the one request, so that other programs can claim the printer
                // again.
                libusb_release_interface(handle, p.number);
            }
            libusb_close(handle);
        }
        printers.push_back(std::move(printer));
    }
    return printers;
}

}  // namespace ports
