// SPDX-License-Identifier: MIT
// The USB back end against a printer-class device under a umockdev testbed (run by
// usb_printer_testbed, which logs every transfer as it happens): the order of what goes on the
// bus, the reply through the program's nibble handshake, the reset, and the device given back.
#include "ports/usb_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/trace.h"
#include "lpt/registers.h"
#include "machine/clock.h"

namespace {

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::ifstream in(std::getenv("USB_TESTBED_LOG"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The log from line `from` on.
std::vector<std::string> since(std::size_t from) {
    auto all = log_lines();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

class UsbPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("USB_TESTBED_LOG") == nullptr)
            GTEST_SKIP() << "runs under usb_printer_testbed --log";
        std::string error;
        port_ = ports::UsbPort::open(ports::UsbSelector{}, clock_, trace_, error);
        ASSERT_TRUE(port_) << error;
        mark_ = log_lines().size();
    }
    void send(const std::string& bytes) {
        for (unsigned char c : bytes) port_->bios_print(c, machine::ForwardPath::Stream);
    }
    void control(std::uint8_t value) { port_->write_register(lpt::CONTROL, value); }
    std::uint8_t status() { return port_->read_register(lpt::STATUS); }
    int nibble() {
        const std::uint8_t s = status();
        return ((s & lpt::STATUS_NBUSY) ? 0 : 8) + ((s & lpt::STATUS_PERROR) ? 4 : 0) +
               ((s & lpt::STATUS_SELECT) ? 2 : 0) + ((s & lpt::STATUS_NFAULT) ? 1 : 0);
    }
    // The reverse channel as the program drives it: negotiation, bytes up to the end mark,
    // termination.
    std::string read_reply() {
        control(lpt::CONTROL_COMPAT_IDLE);
        port_->write_register(lpt::DATA, 0x00);
        control(lpt::CONTROL_HOST_BUSY_LOW);
        control(lpt::CONTROL_STROBE_LOW);
        control(lpt::CONTROL_ALL_HIGH);
        std::string reply;
        if (!(status() & lpt::STATUS_NFAULT)) {
            for (int i = 0; i < 200 && (reply.empty() || reply.back() != '\x0C'); ++i) {
                control(lpt::CONTROL_HOST_BUSY_LOW);
                const int low = nibble();
                control(lpt::CONTROL_ALL_HIGH);
                control(lpt::CONTROL_HOST_BUSY_LOW);
                const int high = nibble();
                control(lpt::CONTROL_ALL_HIGH);
                reply += static_cast<char>(low | (high << 4));
            }
        }
        control(lpt::CONTROL_COMPAT_IDLE);
        control(lpt::CONTROL_TERMINATE);
        control(lpt::CONTROL_COMPAT_IDLE);
        return reply;
    }

    machine::VirtualClock clock_;
    io::Trace trace_;
    std::unique_ptr<ports::UsbPort> port_;
    std::size_t mark_ = 0;
};

// Run with a model of 1,000 letters: the device ID is read whole, past the first 1 KiB asked.
TEST_F(UsbPortTest, ALongDeviceIdIsReadWhole) {
    const std::string id = port_->device_id();
    EXPECT_EQ(id, "MFG:RUVIZ;CMD:BDC,RASTER;MDL:" + std::string(1000, 'X') + ";CLS:PRINTER;");
}

TEST_F(UsbPortTest, ClaimsTheInterfaceFromTheKernelDriverAndGivesItBack) {
    auto opened = log_lines();
    ASSERT_GE(opened.size(), 2u);
    EXPECT_EQ(opened[0], "DETACH");
    EXPECT_EQ(opened[1], "CLAIM");
    EXPECT_EQ(port_->device_id(), "MFG:RUVIZ;CMD:BDC,RASTER;MDL:VUDOVO 710;CLS:PRINTER;");
    EXPECT_EQ(port_->name(), "usb:1-2 1209:0710");
    port_->close();
    const auto closed = since(mark_);
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0], "RELEASE");
    EXPECT_EQ(closed[1], "ATTACH");
}

TEST_F(UsbPortTest, AFrameGoesOutWholeWhenTheProgramWaitsOrNegotiates) {
    // An EEPROM read frame as send_block and send_byte issue it: the status asked before each
    // byte of the block sends nothing; the frame goes out in one transfer as its last byte ends it.
    const std::string frame("\x1B|\x00\x04\x00\x21\xDE\x11\x2C", 9);
    auto outs = [&] {
        std::vector<std::string> out;
        for (const auto& line : since(mark_))
            if (line.rfind("OUT", 0) == 0) out.push_back(line);
        return out;
    };
    for (std::size_t i = 0; i < frame.size(); ++i) {
        port_->bios_status();
        port_->bios_print(static_cast<unsigned char>(frame[i]), machine::ForwardPath::Block);
        if (i + 1 < frame.size()) {
            EXPECT_TRUE(outs().empty()) << "after byte " << i;
        }
    }
    EXPECT_EQ(outs(), (std::vector<std::string>{"OUT 1B7C00040021DE112C"})) << "one transfer";
    // What is printed is gathered on, and goes out before the program pauses or waits.
    mark_ = log_lines().size();
    send("AB");
    EXPECT_TRUE(outs().empty());
    port_->flush();
    EXPECT_EQ(since(mark_).back(), "OUT 4142");
}

TEST_F(UsbPortTest, TheReplyComesThroughTheProgramsNibbleHandshake) {
    send("\x1B\x01@TVX ID\r\n");
    const std::string reply = read_reply();
    EXPECT_EQ(reply,
              "MFG:RUVIZ;CMD:BDC,RASTER;MDL:VUDOVO 710;CLS:PRINTER;DES:Revur VUDOVO 710;\x0C");
    std::vector<std::string> transfers;  // bulk only: port status requests may come between
    for (const auto& line : since(mark_)) {
        if (line.rfind("OUT", 0) == 0 || line.rfind("IN", 0) == 0) transfers.push_back(line);
    }
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0], "OUT 1B01405456582049440D0A");  // the request before the negotiation
    EXPECT_EQ(transfers[1].rfind("IN 4D46473A", 0), 0u) << transfers[1];
    // Nothing more to say: the next negotiation shows no data (nDataAvail high).
    EXPECT_EQ(read_reply(), "");
}

TEST_F(UsbPortTest, AnInitPulseIsTheSoftReset) {
    control(lpt::CONTROL_COMPAT_IDLE & ~lpt::CONTROL_NINIT);
    control(lpt::CONTROL_COMPAT_IDLE);
    const auto events = since(mark_);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "CONTROL 21 02");
}

}  // namespace
