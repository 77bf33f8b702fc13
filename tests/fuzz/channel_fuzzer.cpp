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

#include "io/trace.h"
#include "machine/clock.h"
#include "machine/lpt_device.h"
#include "ports/fake_usb_transport.h"
#include "ports/kernel_nibble.h"
#include "ports/reply_channel.h"
#include "ports/usb_port.h"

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
    // Each ask takes an exchange or gives a reply of what is held: bounded by the input itself,
    // never by a count of the harness's own that a long input would outrun.
    const std::size_t asks = channel.left.size() + all.size() + 1;
    for (std::size_t asked = 0; asked < asks; ++asked) {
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
    io::Trace trace;
    auto port = ports::UsbPort::over(
        std::make_unique<test_ports::InputTransport>("usb:fuzz", data, size), clock, trace);
    std::size_t read = 0;
    for (int i = 0; i < 64; ++i) read += port->read_reply().size();
    if (read > size) __builtin_trap();
    return 0;
}
