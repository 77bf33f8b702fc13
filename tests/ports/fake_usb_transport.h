// SPDX-License-Identifier: MIT
// Printer-class transports for the tests and the fuzzers: one that takes every bulk OUT and
// answers the requests as a quiet, ready printer does, with bulk IN left to each stand-in; and
// one whose bulk IN transfers come from a fuzzer's input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ports/usb_port.h"

namespace test_ports {

class FakeUsbTransport : public ports::UsbTransport {
  public:
    explicit FakeUsbTransport(std::string name, std::uint8_t port_status = 0x18)
        : name_(std::move(name)), port_status_(port_status) {}
    const std::string& name() const override { return name_; }
    const std::string& device_id() const override { return name_; }
    bool can_read() const override { return true; }
    bool is_open() const override { return open_; }
    int bulk_out(unsigned char*, int length, int& sent, unsigned) override {
        sent = length;
        return 0;
    }
    int clear_out_halt() override { return 0; }
    int clear_in_halt() override { return 0; }
    int get_port_status(std::uint8_t& status) override {
        status = port_status_;
        return 1;
    }
    int soft_reset() override { return 0; }
    void release() override { open_ = false; }

  private:
    std::string name_;
    std::uint8_t port_status_;
    bool open_ = true;
};

// Each bulk IN is one input byte's length (0: nothing this time, FF: a stall) and the bytes
// after it; a time-out once the input runs out.
class InputTransport final : public FakeUsbTransport {
  public:
    InputTransport(std::string name, const std::uint8_t* data, std::size_t size,
                   std::uint8_t port_status = 0x18)
        : FakeUsbTransport(std::move(name), port_status), data_(data), size_(size) {}
    int bulk_in(unsigned char* buffer, int length, int& received, unsigned) override {
        received = 0;
        if (at_ >= size_) return LIBUSB_ERROR_TIMEOUT;
        const std::uint8_t want = data_[at_++];
        if (want == 0xFF) return LIBUSB_ERROR_PIPE;
        const std::size_t n = std::min(
            {static_cast<std::size_t>(want), static_cast<std::size_t>(length), size_ - at_});
        std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        received = static_cast<int>(n);
        return n == 0 ? LIBUSB_ERROR_TIMEOUT : 0;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

}  // namespace test_ports
