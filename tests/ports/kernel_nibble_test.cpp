// SPDX-License-Identifier: MIT
// The kernel-order nibble host against peripherals that answer part of the way: each event waits
// up to the kernel's 35 ms on the virtual clock, and a negotiation that fails puts the port back
// in compatibility mode.
#include "ports/kernel_nibble.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "lpt/registers.h"
#include "machine/clock.h"
#include "machine/lpt_device.h"
#include "printer/virtual_printer.h"

namespace {

// Status lines as a function of the last control value written; the controls are kept.
struct Lines final : machine::LptDevice {
    std::function<std::uint8_t(std::uint8_t control)> status;
    std::uint8_t control = 0x0C;
    std::vector<std::uint8_t> controls;
    std::uint16_t base() const override { return 0x378; }
    std::uint8_t bios_print(std::uint8_t, machine::ForwardPath) override { return 0x90; }
    std::uint8_t bios_status() override { return 0x90; }
    std::uint8_t read_register(int offset) override {
        return offset == lpt::STATUS ? status(control) : 0;
    }
    void write_register(int offset, std::uint8_t v) override {
        if (offset != lpt::CONTROL) return;
        control = v;
        controls.push_back(v);
    }
};

// The kernel's parport_wait_peripheral waits 35 ms for each event, as IEEE 1284 allows.
constexpr std::uint64_t TIMEOUT = 35'000;

TEST(KernelNibbleHost, APeripheralThatNeverAnswersEvent2IsLeftInCompatibilityMode) {
    machine::VirtualClock clock;
    Lines lines;
    lines.status = [](std::uint8_t) { return std::uint8_t{0xDF}; };  // nAck never low
    ports::KernelNibbleHost host(lines, clock);
    EXPECT_FALSE(host.negotiate());
    EXPECT_GE(clock.now_us(), TIMEOUT);
    EXPECT_LT(clock.now_us(), TIMEOUT + 1000) << "one event's time-out, no more";
    ASSERT_FALSE(lines.controls.empty());
    EXPECT_EQ(lines.controls.front(), 0x06) << "event 1";
    EXPECT_EQ(lines.controls.back(), lpt::CONTROL_COMPAT_IDLE) << "back in compatibility mode";
    EXPECT_EQ(host.read_reply(), "");
}

TEST(KernelNibbleHost, APeripheralThatStopsAtEvent6IsTerminated) {
    machine::VirtualClock clock;
    Lines lines;
    // Event 2 answered (nAck low, PError, Select, nFault high), then nAck stays low.
    lines.status = [](std::uint8_t) {
        return static_cast<std::uint8_t>(lpt::STATUS_PERROR | lpt::STATUS_SELECT |
                                         lpt::STATUS_NFAULT);
    };
    ports::KernelNibbleHost host(lines, clock);
    EXPECT_FALSE(host.negotiate());
    // Event 6 waited for, then the termination's own waits (event 24 answered at once: nAck
    // low): two time-outs at most.
    EXPECT_GE(clock.now_us(), TIMEOUT);
    EXPECT_LT(clock.now_us(), 3 * TIMEOUT);
    EXPECT_EQ(lines.controls.back(), lpt::CONTROL_COMPAT_IDLE);
}

TEST(KernelNibbleHost, AReplyFromTheVirtualPrinterInTheKernelsOrder) {
    machine::VirtualClock clock;
    io::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    for (unsigned char c : std::string("\x1B\x01@TVX ID\r\n"))
        printer.bios_print(c, machine::ForwardPath::Block);
    clock.pause_us(100'000);
    ports::KernelNibbleHost host(printer, clock);
    const std::string reply = host.read_reply();
    EXPECT_NE(reply.find("MDL:VUDOVO 710;"), std::string::npos) << reply;
    EXPECT_EQ(reply.back(), '\x0C');
    EXPECT_EQ(host.read_reply(), "") << "nothing more to say";
}

}  // namespace
