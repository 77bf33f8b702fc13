// SPDX-License-Identifier: MIT
// The ppdev port against the stand-in of the kernel's ppdev driver (LD_PRELOAD, as the ctest
// entry runs it): a reply read from a silent printer never blocks, and a claim the driver refuses
// says who holds the port and its reason.
#include "ports/ppdev_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "machine/clock.h"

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

}  // namespace
