// SPDX-License-Identifier: MIT
// The three ways --port names a USB printer, and the texts that are none of them.
#include "ports/usb_selector.h"

#include <gtest/gtest.h>

namespace {

using Kind = ports::UsbSelector::Kind;

// Each row gives all the fields expected, so a form must also leave the ones it doesn't use at
// zero or empty. The IDs are hexadecimal and need no padding: "usb:04B8:5" gives product 0x0005.
TEST(UsbSelector, ReadsTheThreeForms) {
    struct Case {
        const char* text;
        Kind kind;
        std::uint16_t vendor, product;
        const char* location;
    } cases[] = {
        {"usb", Kind::First, 0, 0, ""},
        {"usb:1209:0710", Kind::VidPid, 0x1209, 0x0710, ""},
        {"usb:04B8:5", Kind::VidPid, 0x04B8, 0x0005, ""},
        {"usb:1-2", Kind::Location, 0, 0, "1-2"},
        {"usb:3-1.4.2", Kind::Location, 0, 0, "3-1.4.2"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto s = ports::parse_usb_selector(c.text, error);
        // Fatal, because the lines below dereference s.
        ASSERT_TRUE(s) << c.text << ": " << error;
        EXPECT_EQ(s->kind, c.kind) << c.text;
        EXPECT_EQ(s->vendor, c.vendor) << c.text;
        EXPECT_EQ(s->product, c.product) << c.text;
        EXPECT_EQ(s->location, c.location) << c.text;
    }
}

TEST(UsbSelector, RefusesWhatIsNoneOfThem) {
    // Near misses of the accepted forms: 12345 has five hex digits and exceeds 16 bits, and +12
    // has a sign that the strtoul family would accept.
    for (const char* text :
         {"usb:", "usb:1209:", "usb::0710", "usb:12345:1", "usb:g209:0710", "usb:1-", "usb:-2",
          "usb:1-2-3", "usb:1-2.", "usb:1-.2", "usb:1-2..3", "usb:a-2", "usb:12", "usb:+12:3"}) {
        // Fresh for each text, so a message left by an earlier refusal can't satisfy the check
        // below.
        std::string error;
        EXPECT_FALSE(ports::parse_usb_selector(text, error)) << text;
        EXPECT_NE(error.find("usb:VID:PID"), std::string::npos) << text;
    }
}

TEST(UsbSelector, OnlyUsbWordsNameUsb) {
    EXPECT_TRUE(ports::names_usb_port("usb"));
    EXPECT_TRUE(ports::names_usb_port("usb:1-2"));
    EXPECT_FALSE(ports::names_usb_port("/dev/parport0"));
    // A bare "usb" prefix isn't enough; a colon or the end must follow.
    EXPECT_FALSE(ports::names_usb_port("usbx"));
    EXPECT_FALSE(ports::names_usb_port("/dev/usb/lp0"));
}

}  // namespace
