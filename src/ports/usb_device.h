// SPDX-License-Identifier: MIT
// A USB printer-class device through libusb: finding it among the devices, opening and claiming
// its printer interface (taken from the kernel's printer driver for the session and given back
// at the release), and the transfers the printer class defines. Knows nothing of LPT1.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "io/reason.h"
#include "ports/usb_selector.h"

namespace ports {

// USB printer class (interface class 7, subclass 1) and its interface protocols.
constexpr std::uint8_t USB_PRINTER_SUBCLASS = 1;
constexpr std::uint8_t USB_PROTOCOL_UNIDIRECTIONAL = 1;
constexpr std::uint8_t USB_PROTOCOL_BIDIRECTIONAL = 2;
constexpr std::uint8_t USB_PROTOCOL_IEEE1284_4 = 3;
// GET_PORT_STATUS bits.
constexpr std::uint8_t USB_PORT_PAPER_EMPTY = 0x20;
constexpr std::uint8_t USB_PORT_SELECTED = 0x10;
constexpr std::uint8_t USB_PORT_NOT_ERROR = 0x08;

// The printer-class interface of a device's active configuration.
struct UsbPrinterInterface {
    bool found = false;
    bool bidirectional = false;
    int protocol = 0;
    int number = 0;
    int alt_setting = 0;
    unsigned char out_endpoint = 0;
    unsigned char in_endpoint = 0;
    int config_value = 1;
};

// libusb's context and its device list, released however the caller leaves.
struct UsbDeviceList {
    libusb_context* ctx = nullptr;
    libusb_device** list = nullptr;
    ssize_t count = 0;
    UsbDeviceList() = default;
    UsbDeviceList(const UsbDeviceList&) = delete;
    UsbDeviceList& operator=(const UsbDeviceList&) = delete;
    ~UsbDeviceList();
    // Starts libusb and lists the devices; false and `error` set when it cannot.
    bool open(std::string& error);
};

// The printer-class interface, the bidirectional one preferred.
UsbPrinterInterface find_printer_interface(libusb_device* device);
// The printer-class interface of a configuration as find_printer_interface chooses it: one with
// a bulk OUT endpoint, a bidirectional one (protocol 2 with bulk IN) first.
UsbPrinterInterface choose_printer_interface(const libusb_config_descriptor& config);
// BUS-PORT[.PORT...], as in /sys/bus/usb/devices.
std::string usb_location(libusb_device* device);
// The device ID the kernel's printer driver read, from its sysfs attribute of the interface.
std::string driver_device_id(const std::string& location, const UsbPrinterInterface& p);
// The device ID in a GET_DEVICE_ID reply of `received` bytes (libusb's result: negative for a
// failed request): a two-byte length, big-endian and counting itself, then the string. A length
// that does not fit what came is read byte-swapped, then as all that came.
std::string device_id_from_reply(const unsigned char* buffer, int received);
// GET_DEVICE_ID; empty when it could not be read (`rc` is libusb's result).
std::string read_device_id(libusb_device_handle* handle, const UsbPrinterInterface& p, int& rc);

// What the LPT1 emulation needs of a USB printer: the printer-class transfers. UsbDevice is the
// real one; the fuzzers stand in for it.
class UsbTransport {
  public:
    virtual ~UsbTransport() = default;
    // "usb:1-2 04b8:0005"
    virtual const std::string& name() const = 0;
    virtual const std::string& device_id() const = 0;
    virtual bool can_read() const = 0;
    virtual bool is_open() const = 0;
    // Each returns libusb's result code.
    virtual int bulk_out(unsigned char* data, int length, int& sent, unsigned timeout_ms) = 0;
    virtual int bulk_in(unsigned char* data, int length, int& received, unsigned timeout_ms) = 0;
    virtual int clear_out_halt() = 0;
    virtual int clear_in_halt() = 0;
    virtual int get_port_status(std::uint8_t& status) = 0;
    virtual int soft_reset() = 0;
    // The interface released (the kernel's driver binds again) and the device closed; once is
    // enough.
    virtual void release() = 0;
};

class UsbDevice final : public UsbTransport {
  public:
    // Finds, opens and claims the device the selector names. On failure returns nothing and sets
    // `error` to what went wrong and how to fix it, and `reason` (where given) to its class.
    static std::unique_ptr<UsbDevice> open(const UsbSelector& selector, std::string& error,
                                           io::Reason* reason = nullptr);
    ~UsbDevice() override;
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    const std::string& name() const override { return name_; }
    const std::string& device_id() const override { return device_id_; }
    bool can_read() const override { return in_endpoint_ != 0; }
    bool is_open() const override { return handle_ != nullptr; }
    int bulk_out(unsigned char* data, int length, int& sent, unsigned timeout_ms) override;
    int bulk_in(unsigned char* data, int length, int& received, unsigned timeout_ms) override;
    int clear_out_halt() override;
    int clear_in_halt() override;
    int get_port_status(std::uint8_t& status) override;
    int soft_reset() override;
    // The destructor does it too.
    void release() override;

  private:
    UsbDevice() = default;

    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    int interface_ = 0;
    unsigned char out_endpoint_ = 0;
    unsigned char in_endpoint_ = 0;
    bool claimed_ = false;
    std::string name_;
    std::string device_id_;
};

}  // namespace ports
