// SPDX-License-Identifier: MIT
// The ppdev port against the stand-in of the kernel's ppdev driver (LD_PRELOAD, as the ctest
// entry runs it): a reply read from a silent printer never blocks, and a claim the driver refuses
// says who holds the port and its reason, and a byte the printer does not take is a wait said
// and ended when asked.
#include "ports/ppdev_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "lpt/registers.h"
#include "machine/clock.h"
#include "ports/sliced_clock.h"

namespace {

constexpr const char* PORT = "/dev/fake-parport0";

// The kernel's read() in nibble mode loops while the printer has no data; the port's must say
// so at once, whatever the printer does: an alarm ends a read that blocks, and the test with it.
TEST(PpdevPort, AReplyReadFromASilentPrinterNeverBlocks) {
    ::setenv("FAKE_PPDEV_FAIL", "noreply", 1);
    machine::VirtualClock clock;
    std::ostringstream trace_text;
    io::Trace trace{&trace_text};
    std::string error;
    auto port = ports::PpdevPort::open(PORT, clock, trace, error);
    ASSERT_TRUE(port) << error;
    ::alarm(5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(port->read_reply(), "");
    ::alarm(0);
    ::unsetenv("FAKE_PPDEV_FAIL");
}

TEST(PpdevPort, AClaimTheDriverRefusesSaysTheHolderAndItsReason) {
    ::setenv("FAKE_PPDEV_FAIL", "ebusy", 1);
    machine::VirtualClock clock;
    std::ostringstream trace_text;
    io::Trace trace{&trace_text};
    std::string error;
    io::Reason reason = io::Reason::None;
    auto port = ports::PpdevPort::open(PORT, clock, trace, error, &reason);
    EXPECT_FALSE(port);
    EXPECT_EQ(reason, io::Reason::PortBusy);
    EXPECT_NE(error.find("held by another driver or program"), std::string::npos) << error;
    ::unsetenv("FAKE_PPDEV_FAIL");
}

// A byte an off-line printer does not take keeps the port inside its BIOS print call: while it
// waits, the port says the BIOS status it waits on (for --wait and the status line); asked to
// end the wait (Esc), it ends it at the next poll, the byte lost as on the BIOS time-out, long
// before that time-out; after it, no wait is said.
TEST(PpdevPort, AByteThePrinterDoesNotTakeIsAWaitSaidAndEndedWhenAsked) {
    ::setenv("FAKE_PPDEV_FAIL", "offline", 1);
    test_ports::SlicedClock clock;
    std::ostringstream trace_text;
    io::Trace trace{&trace_text};
    std::string error;
    auto port = ports::PpdevPort::open(PORT, clock, trace, error);
    ASSERT_TRUE(port) << error;
    std::vector<std::optional<std::uint8_t>> seen;
    clock.between = [&] {
        seen.push_back(port->print_wait_status());
        if (seen.size() == 50) port->end_print_wait();
    };
    const std::uint64_t start = clock.now_us();
    const std::uint8_t status = port->bios_print(0x0D, machine::ForwardPath::Byte);
    clock.between = nullptr;
    EXPECT_TRUE(status & lpt::BIOS_TIMEOUT) << "the byte is lost, as on the BIOS time-out";
    EXPECT_EQ(seen.size(), 50u) << "the wait went on after it was ended";
    for (const auto& s : seen) {
        ASSERT_TRUE(s) << "a poll of the wait with no status said";
        EXPECT_FALSE(*s & lpt::BIOS_SELECTED) << "off line: not selected";
        EXPECT_FALSE(*s & lpt::BIOS_NOT_BUSY);
    }
    EXPECT_LT(clock.now_us() - start, ports::PpdevPort::BIOS_TIMEOUT_US / 10);
    EXPECT_FALSE(port->print_wait_status()) << "a wait said after it ended";
    EXPECT_EQ(trace_text.str().find("0D"), std::string::npos) << "the byte was sent";
    ::unsetenv("FAKE_PPDEV_FAIL");
}

}  // namespace
