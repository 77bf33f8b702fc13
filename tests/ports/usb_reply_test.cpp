// SPDX-License-Identifier: MIT
// The USB port's reply reading through bulk IN, against a transport of its own: a reply split
// over two transfers is read on to its end mark, two replies in one transfer are two replies; a
// bulk OUT the printer does not take is a wait said and ended when asked.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "io/trace.h"
#include "lpt/registers.h"
#include "machine/clock.h"
#include "ports/fake_usb_transport.h"
#include "ports/reply_channel.h"
#include "ports/sliced_clock.h"
#include "ports/usb_port.h"

namespace {

// Each bulk IN brings the next of `transfers`, "" a time-out.
class Transport final : public test_ports::FakeUsbTransport {
  public:
    Transport() : FakeUsbTransport("usb:test") {}
    std::deque<std::string> transfers;
    int reads = 0;
    int bulk_in(unsigned char* buffer, int length, int& received, unsigned) override {
        ++reads;
        received = 0;
        if (transfers.empty()) return LIBUSB_ERROR_TIMEOUT;
        const std::string t = transfers.front();
        transfers.pop_front();
        received =
            static_cast<int>(std::min<std::size_t>(t.size(), static_cast<std::size_t>(length)));
        std::copy(t.begin(), t.begin() + received, buffer);
        return received == 0 ? LIBUSB_ERROR_TIMEOUT : 0;
    }
};

struct Port {
    machine::VirtualClock clock;
    io::Trace trace;
    Transport* transport;
    std::unique_ptr<ports::UsbPort> port;
    explicit Port(std::deque<std::string> transfers) {
        auto t = std::make_unique<Transport>();
        t->transfers = std::move(transfers);
        transport = t.get();
        port = ports::UsbPort::over(std::move(t), clock, trace);
    }
};

TEST(UsbReplies, AReplySplitOverTwoTransfersIsReadToItsEndMark) {
    Port p({"@BDC PS\r\nEE:", "2C90;\x0C"});
    ports::ReplyReader reader(*p.port);
    EXPECT_EQ(reader.next(), "@BDC PS\r\nEE:2C90;\x0C");
    EXPECT_EQ(p.transport->reads, 2);
}

TEST(UsbReplies, TwoRepliesInOneTransferAreTwoReplies) {
    Port p({"@BDC ST\r\nST:00;\x0C@BDC PS\r\nEE:2C90;\x0C"});
    ports::ReplyReader reader(*p.port);
    EXPECT_EQ(reader.next(), "@BDC ST\r\nST:00;\x0C");
    EXPECT_EQ(reader.next(), "@BDC PS\r\nEE:2C90;\x0C");
    EXPECT_EQ(p.transport->reads, 1) << "the second came with the first";
    EXPECT_EQ(reader.next(), "");
}

TEST(UsbReplies, AReplyWithoutAnEndMarkIsWhatCameBeforeTheSilence) {
    Port p({"@BDC PS\r\nEE:2C90;", ""});
    ports::ReplyReader reader(*p.port);
    EXPECT_EQ(reader.next(), "@BDC PS\r\nEE:2C90;");
}

// A printer that takes nothing (every bulk OUT times out, the port status off line): the transfer
// is made in slices, and between them the port says the BIOS status it waits on (for --wait and
// the status line); asked to end the wait (Esc), it ends it before the next slice, long before
// the bulk OUT time-out, the bytes not taken; after it, no wait is said.
TEST(UsbOut, ABulkOutThePrinterDoesNotTakeIsAWaitSaidAndEndedWhenAsked) {
    class TakesNothing final : public test_ports::FakeUsbTransport {
      public:
        TakesNothing() : FakeUsbTransport("usb:test", 0x08) {}
        int bulk_out(unsigned char*, int, int& sent, unsigned) override {
            sent = 0;
            ++tries;
            return LIBUSB_ERROR_TIMEOUT;
        }
        int bulk_in(unsigned char*, int, int& received, unsigned) override {
            received = 0;
            return LIBUSB_ERROR_TIMEOUT;
        }
        int tries = 0;
    };
    test_ports::SlicedClock clock;
    io::Trace trace;
    auto t = std::make_unique<TakesNothing>();
    TakesNothing* transport = t.get();
    auto port = ports::UsbPort::over(std::move(t), clock, trace);
    std::vector<std::optional<std::uint8_t>> seen;
    clock.between = [&] {
        seen.push_back(port->print_wait_status());
        if (seen.size() == 5) port->end_print_wait();
    };
    port->bios_print(0x0D, machine::ForwardPath::Byte);
    port->flush();
    clock.between = nullptr;
    EXPECT_EQ(seen.size(), 5u) << "the wait went on after it was ended";
    EXPECT_EQ(transport->tries, 5);
    for (const auto& s : seen) {
        ASSERT_TRUE(s) << "a slice of the wait with no status said";
        EXPECT_FALSE(*s & lpt::BIOS_SELECTED) << "off line: not selected";
    }
    EXPECT_LT(clock.now_us(), ports::UsbPort::OUT_TIMEOUT_MS * 1000ull / 2);
    EXPECT_FALSE(port->print_wait_status()) << "a wait said after it ended";
}

}  // namespace
