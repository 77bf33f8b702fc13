// SPDX-License-Identifier: MIT
// Fuzzes the port channel's readers, which take what a printer or a cable sends as it comes: the
// reply splitter and reader over exchanges cut anywhere, the kernel-order nibble host against
// status lines of any sequence, and the USB port's bulk IN reply reader against transfers of
// any lengths, stalls and silences. None may lose or invent a byte, or wait without end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "machine/clock.h"
#include "machine/lpt_device.h"
#include "ports/kernel_nibble.h"
#include "ports/reply_channel.h"
#include "ports/usb_port.h"
#include "printer/trace.h"

namespace {

// Exchanges of the input, each its length byte then its bytes.
struct Exchanges final : ports::ReplyChannel {
    std::deque<std::string> left;
    std::string read_reply() override {
        if (left.empty()) return {};
        std::string e = std::move(left.front());
        left.pop_front();
        return e;
    }
};

// Status lines from the input, one a read; all high once it runs out.
struct Lines final : machine::LptDevice {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    std::uint16_t base() const override { return 0x378; }
    std::uint8_t bios_print(std::uint8_t, machine::ForwardPath) override { return 0x90; }
    std::uint8_t bios_status() override { return 0x90; }
    std::uint8_t read_register(int) override { return at < size ? data[at++] : 0xFF; }
    void write_register(int, std::uint8_t) override {}
};

// A printer-class transport whose bulk IN transfers come from the input: a length byte (FF a
// stall, 0 nothing this time) and its bytes.
class Transport final : public ports::UsbTransport {
  public:
    Transport(const std::uint8_t* d, std::size_t n) : data_(d), size_(n) {}
    const std::string& name() const override { return name_; }
    const std::string& device_id() const override { return name_; }
    bool can_read() const override { return true; }
    bool is_open() const override { return open_; }
    int bulk_out(unsigned char*, int length, int& sent, unsigned) override {
        sent = length;
        return 0;
    }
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
    int clear_out_halt() override { return 0; }
    int clear_in_halt() override { return 0; }
    int get_port_status(std::uint8_t& status) override {
        status = 0x18;
        return 1;
    }
    int soft_reset() override { return 0; }
    void release() override { open_ = false; }

  private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
    std::string name_ = "usb:fuzz";
    bool open_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The splitter and the reader: every byte comes out once, in order; a reply has one end
    // mark at most, at its end, and is never longer than the bound.
    Exchanges channel;
    std::string all;
    for (std::size_t i = 0; i < size;) {
        const std::size_t want = data[i++];
        const std::size_t n = std::min(want, size - i);
        channel.left.emplace_back(reinterpret_cast<const char*>(data) + i, n);
        all.append(reinterpret_cast<const char*>(data) + i, n);
        i += n;
    }
    ports::ReplyReader reader(channel);
    std::string out;
    for (int asked = 0; asked < 4096; ++asked) {
        const std::string r = reader.next();
        if (r.empty() && channel.left.empty()) break;
        if (r.size() > ports::ReplySplitter::MAX_REPLY) __builtin_trap();
        const std::size_t mark = r.find(ports::ReplySplitter::END_MARK);
        if (mark != std::string::npos && mark + 1 != r.size()) __builtin_trap();
        out += r;
    }
    if (out != all) __builtin_trap();

    // The kernel-order host: a reply no longer than its bound, however the lines move.
    machine::VirtualClock clock;
    Lines lines;
    lines.data = data;
    lines.size = size;
    ports::KernelNibbleHost host(lines, clock);
    if (host.read_reply().size() > 4096) __builtin_trap();

    // The USB reader: no more than the transfers brought.
    printer::Trace trace;
    auto port = ports::UsbPort::over(std::make_unique<Transport>(data, size), clock, trace);
    std::size_t read = 0;
    for (int i = 0; i < 64; ++i) read += port->read_reply().size();
    if (read > size) __builtin_trap();
    return 0;
}
