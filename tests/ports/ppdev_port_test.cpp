// SPDX-License-Identifier: MIT
// The ppdev port against the stand-in of the kernel's ppdev driver (LD_PRELOAD, as the ctest
// entry runs it): a reply read from a silent printer never blocks, and a claim the driver refuses
// says who holds the port and its reason, and a byte the printer does not take is a wait said
// and ended when asked.
#include "ports/ppdev_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "lpt/registers.h"
#include "machine/clock.h"
#include "ports/sliced_clock.h"

namespace {

constexpr const char* PORT = "/dev/fake-parport0";

// The port opened on the stand-in with its printer failing as `fault` says (FAKE_PPDEV_FAIL, for
// as long as this lives), on a virtual clock that calls back between slices where asked.
struct Opened {
    explicit Opened(const char* fault) {
        ::setenv("FAKE_PPDEV_FAIL", fault, 1);
        port = ports::PpdevPort::open(PORT, clock, trace, error, &reason);
    }
    ~Opened() { ::unsetenv("FAKE_PPDEV_FAIL"); }
    test_ports::SlicedClock clock;
    std::ostringstream trace_text;
    io::Trace trace{&trace_text};
    std::string error;
    io::Reason reason = io::Reason::None;
    std::unique_ptr<ports::PpdevPort> port;
};

// The kernel's read() in nibble mode loops while the printer has no data; the port's must say
// so at once, whatever the printer does: an alarm ends a read that blocks, and the test with it.
TEST(PpdevPort, AReplyReadFromASilentPrinterNeverBlocks) {
    Opened o("noreply");
    ASSERT_TRUE(o.port) << o.error;
    ::alarm(5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(o.port->read_reply(), "");
    ::alarm(0);
}

TEST(PpdevPort, AClaimTheDriverRefusesSaysTheHolderAndItsReason) {
    Opened o("ebusy");
    EXPECT_FALSE(o.port);
    EXPECT_EQ(o.reason, io::Reason::PortBusy);
    EXPECT_NE(o.error.find("held by another driver or program"), std::string::npos) << o.error;
}

// A byte an off-line printer does not take keeps the port inside its BIOS print call: while it
// waits, the port says the BIOS status it waits on (for --wait and the status line); asked to
// end the wait (Esc), it ends it at the next poll, the byte lost as on the BIOS time-out, long
// before that time-out; after it, no wait is said.
TEST(PpdevPort, AByteThePrinterDoesNotTakeIsAWaitSaidAndEndedWhenAsked) {
    Opened o("offline");
    ASSERT_TRUE(o.port) << o.error;
    std::vector<std::optional<std::uint8_t>> seen;
    o.clock.between = [&] {
        seen.push_back(o.port->print_wait_status());
        if (seen.size() == 50) o.port->end_print_wait();
    };
    const std::uint64_t start = o.clock.now_us();
    const std::uint8_t status = o.port->bios_print(0x0D, machine::ForwardPath::Byte);
    o.clock.between = nullptr;
    EXPECT_TRUE(status & lpt::BIOS_TIMEOUT) << "the byte is lost, as on the BIOS time-out";
    EXPECT_EQ(seen.size(), 50u) << "the wait went on after it was ended";
    for (const auto& s : seen) {
        ASSERT_TRUE(s) << "a poll of the wait with no status said";
        EXPECT_FALSE(*s & lpt::BIOS_SELECTED) << "off line: not selected";
        EXPECT_FALSE(*s & lpt::BIOS_NOT_BUSY);
    }
    EXPECT_LT(o.clock.now_us() - start, ports::PpdevPort::BIOS_TIMEOUT_US / 10);
    EXPECT_FALSE(o.port->print_wait_status()) << "a wait said after it ended";
    EXPECT_EQ(o.trace_text.str().find("0D"), std::string::npos) << "the byte was sent";
}

}  // namespace
