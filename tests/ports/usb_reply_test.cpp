// SPDX-License-Identifier: MIT
// The USB port's reply reading through bulk IN, against a transport of its own: a reply split
// over two transfers is read on to its end mark, two replies in one transfer are two replies.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "io/trace.h"
#include "machine/clock.h"
#include "ports/fake_usb_transport.h"
#include "ports/reply_channel.h"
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

}  // namespace
