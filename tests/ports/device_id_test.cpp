// SPDX-License-Identifier: MIT
// What a real port tells of its printer: the IEEE 1284 device ID the kernel probed, and the
// replies read off the port's register traffic.
#include "ports/device_id.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>

#include "commands/commands.h"
#include "link/reply.h"
#include "lpt/registers.h"
#include "machine/machine.h"
#include "ports/holders.h"
#include "ports/nibble_sniffer.h"
#include "ports/ppdev_port.h"
#include "ports/usb_device.h"
#include "printer/virtual_printer.h"
#include "virtual_pc.h"

namespace {

// Checks how a port's printer is recognised and how ports are told apart. Device ID text, from the
// kernel's probe or from a raw reply, is parsed into a maker and model, which are then matched
// against the one supported printer. The sniffer test gets its replies another way, by watching
// register reads and writes while a real query runs on the simulated machine. The remaining tests
// use the system itself: a pseudo-terminal held open by a child process, and a symbolic link to a
// device node.
TEST(DeviceId, TheKernelsProbeNamesThePrinter) {
    struct Case {
        std::string text;
        std::string said;  // empty: nothing known
        bool this_printer;
    } cases[] = {
        {"CLASS:PRINTER;\nMODEL:VUDOVO 710;\nMANUFACTURER:RUVIZ;\nDESCRIPTION:x;\n",
         "RUVIZ VUDOVO 710", true},
        {"MFG:RUVIZ;CMD:BDC;MDL:VUDOVO 710;CLS:PRINTER;", "RUVIZ VUDOVO 710", true},
        {"CLASS:PRINTER;\nMODEL:ZA-200;\nMANUFACTURER:Ruviz;\n", "Ruviz ZA-200", false},
        {"MFG:RUVIZ;MDL:VUDOVO 7100;", "RUVIZ VUDOVO 7100", false},
        {"MDL:  VUDOVO 710 ;MFG:RUVIZ;", "RUVIZ VUDOVO 710", true},
        {std::string(4096, 'A'), "", false},
        {"CLASS:PRINTER;\nMODEL:Unknown model;\nMANUFACTURER:Unknown vendor;\n", "", false},
        {"", "", false},
        {"garbage without fields", "", false},
    };
    for (const auto& c : cases) {
        const ports::DeviceId id = ports::parse_device_id(c.text);
        EXPECT_EQ(id.known() ? id.text() : "", c.said) << c.text;
        EXPECT_EQ(ports::is_this_printer(id), c.this_printer) << c.text;
    }
    EXPECT_EQ(ports::autoprobe_path("/dev/parport0"), "/proc/sys/dev/parport/parport0/autoprobe");
    EXPECT_EQ(ports::autoprobe_path("/tmp/x/parport0"), "");
    EXPECT_EQ(ports::autoprobe_path("/dev/../etc/passwd"), "");
}

// The reply starts with a two-byte length that may be in either byte order or plain wrong. For a
// swapped 27, the big-endian reading is 0x1B00 = 6912, more than came, so the other order is used.
// If neither reading fits, as with 0 or 0xFFFF, the text is whatever came. A length that fits is
// obeyed even when short: 5 leaves three characters, MFG.
TEST(DeviceId, GetDeviceIdRepliesOfAnyLengthField) {
    auto reply = [](std::string length, const std::string& text) { return length + text; };
    const std::string id = "MFG:RUVIZ;MDL:VUDOVO 710;";
    // The length counts its own two bytes: 25 characters of ID give 27.
    const std::string n(1, static_cast<char>(id.size() + 2));
    struct Case {
        std::string bytes;
        std::string id;
    } cases[] = {
        {reply(std::string(1, '\0') + n, id), id},    // big-endian, as written
        {reply(n + std::string(1, '\0'), id), id},    // byte-swapped
        {reply(std::string(2, '\0'), id), id},        // a length of 0
        {reply(std::string("\xff\xff", 2), id), id},  // past what came
        {reply(std::string(1, '\0') + std::string(1, '\x05'), id), "MFG"},  // shorter than came
        {std::string(2, '\0'), ""},                                         // an empty ID
        {std::string(1, '\0'), ""},                                         // not even a length
        {"", ""},
        // A length over 255, both ways round, with bytes after the ID that are not its.
        {std::string("\x01\x2C", 2) + std::string(298, 'L') + "after", std::string(298, 'L')},
        {std::string("\x2C\x01", 2) + std::string(298, 'S') + "after", std::string(298, 'S')},
    };
    // In the long cases 0x012C is 300, that is 298 characters after the length, and the five bytes
    // of "after" must be dropped. Read the wrong way round, the same bytes would give 11265, far
    // beyond the reply.
    for (const auto& c : cases) {
        std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(ports::device_id_from_reply(bytes.data(), static_cast<int>(bytes.size())), c.id)
            << c.id;
    }
    EXPECT_EQ(ports::device_id_from_reply(nullptr, -1), "") << "a failed request";
}

// Spaces, tabs and line ends around the name are ignored, and the makers RUVIZ and Revur may
// precede it. Inside the name the match is exact: letter case, a doubled or absent space, another
// maker or anything added at the end makes it a different printer.
TEST(DeviceId, TheModelIsComparedWhole) {
    for (const char* name : {"VUDOVO 710", "RUVIZ VUDOVO 710", "Revur VUDOVO 710", " VUDOVO 710\t",
                             "VUDOVO 710\r\n"}) {
        EXPECT_TRUE(ports::names_this_printer(name)) << name;
    }
    for (const char* name : {"VUDOVO 7100", "vudovo 710", "vudovo 710x", "NOT A VUDOVO 710",
                             "VUDOVO 710 AAAA", "VUDOVO  710", "VUDOVO710", "Ruviz ZA-200",
                             "Other VUDOVO 710", "RUVIZ VUDOVO 710 II", "", "710"}) {
        EXPECT_FALSE(ports::names_this_printer(name)) << name;
    }
}

TEST(NibbleSniffer, ReadsTheRepliesOfAnExchangeFromItsRegisterTraffic) {
    // Run a real exchange on the virtual PC and replay its register traffic to the sniffer.
    struct Tap final : machine::LptDevice {
        printer::VirtualPrinter& inner;
        ports::NibbleSniffer sniffer;
        std::vector<std::string> replies;
        explicit Tap(printer::VirtualPrinter& p) : inner(p) {}
        std::uint16_t base() const override { return inner.base(); }
        std::uint8_t bios_print(std::uint8_t b, machine::ForwardPath path) override {
            return inner.bios_print(b, path);
        }
        std::uint8_t bios_status() override { return inner.bios_status(); }
        std::uint8_t read_register(int o) override {
            std::uint8_t v = inner.read_register(o);
            if (o == lpt::STATUS) sniffer.status_read(v);
            return v;
        }
        void write_register(int o, std::uint8_t v) override {
            inner.write_register(o, v);
            std::string r;
            if (o == lpt::CONTROL && sniffer.control_written(v, r)) replies.push_back(r);
        }
    };
    machine::VirtualClock clock;
    machine::ScriptedKeys keys(clock);
    io::Trace trace;
    printer::VirtualPrinter printer(clock, trace);
    printer.queue_status_replies_before_next_answer(1);
    Tap tap(printer);
    machine::Machine pc(clock, keys, &tap);
    vudovo::lpt_base = pc.bios_lpt1_base();
    std::string name;
    name = vudovo::query_model_name();
    ASSERT_EQ(tap.replies.size(), 2u);
    EXPECT_EQ(tap.replies[0].substr(0, 7), "@BDC ST");
    EXPECT_EQ(tap.replies[1], printer::identification_reply_text() + "\x0C");
    EXPECT_EQ(name, "Revur VUDOVO 710");
}
}  // namespace

namespace {

// --list-ports says why a parallel port shows no printer, and how to ask it.
TEST(DeviceId, APortWithoutADeviceIdSaysWhy) {
    struct Case {
        int open_errno;
        std::string text;
        const char* said;  // empty: the probe names a printer
    } cases[] = {
        {ENOENT, "", "the kernel has no probe of this port (No such file or directory"},
        {0, "", "the printer gave none to the kernel's probe at boot"},
        {0, "CLASS:PRINTER;\nMODEL:Unknown model;\n", "the printer gave none"},
        {0, "MFG:RUVIZ;MDL:VUDOVO 710;", ""},
    };
    // An errno of 0 means the probe could be opened, so the answer then depends on its text. When
    // the text does name a printer there is nothing to explain and the result is empty; otherwise
    // the reason also has to contain the command that asks this very port.
    for (const auto& c : cases) {
        const std::string why = ports::why_no_device_id("/dev/parport0", c.open_errno, c.text);
        if (std::string(c.said).empty()) {
            EXPECT_EQ(why, "") << c.text;
            continue;
        }
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
        EXPECT_NE(why.find("vudovo-service --port /dev/parport0 identify"), std::string::npos)
            << why;
    }
}

}  // namespace

namespace {

// A port that is held names who holds it: the processes with its node open.
TEST(Holders, TheProcessesWithADeviceOpenAreNamed) {
    // A pseudo-terminal provides a device node that can be opened without hardware. It has to be
    // granted and unlocked before the other side can be opened, and O_NOCTTY keeps it from
    // becoming the controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string node = ::ptsname(master);
    EXPECT_EQ(ports::processes_holding(node), "") << "nobody has it open yet";
    // The pipe tells the parent when the child has the node open; without it the search could run
    // too early. The child writes a byte even if its open fails, so the parent's read does not
    // wait for ever.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY);
        (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    // Must be taken while the child is still paused with the node open. The result is checked
    // after the child has been killed and reaped, so a failed expectation leaves no process
    // behind.
    const std::string held = ports::processes_holding(node);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_NE(held.find("process " + std::to_string(child) + " ("), std::string::npos) << held;
}

}  // namespace

namespace {

// A port named another way is the same port: a link to the device node, as udev makes them.
TEST(Ports, TwoNamesOfOneDeviceNodeAreOnePort) {
    // The process ID in the name keeps parallel test runs apart, and a leftover link is removed
    // first because symlink fails on an existing name.
    const std::string link = "/tmp/vudovo-port-link-" + std::to_string(::getpid());
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    // Paths are the same port if they lead to the same node, as the link and /dev/null do. Names
    // that are not paths, such as usb, match when equal, and usb is not taken to be the same as
    // usb with an ID after it.
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"/dev/null", "/dev/null", true},          {link, "/dev/null", true},
        {"/dev/null", "/dev/zero", false},         {"usb", "usb", true},
        {"usb", "usb:1209:0710", false},           {"/dev/parport9", "/dev/parport9", true},
        {"/dev/parport8", "/dev/parport9", false}, {"virtual", "/dev/null", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ports::same_port(c.a, c.b), c.same) << c.a << " " << c.b;
    ::unlink(link.c_str());
}

}  // namespace

namespace {

// A port that cannot be opened or claimed says why and what to do, with its reason: a port held
// by another driver (ENXIO: lp is registered on it) or program (EBUSY) is busy (the processes
// that hold it are named as Holders finds them).
TEST(PpdevPort, AnOpenOrClaimThatFailsSaysWhyAndWhatToDo) {
    struct Case {
        bool claim;
        int err;
        const char* said;
        io::Reason reason;
    } cases[] = {
        {false, ENOENT, "no such device", io::Reason::NoSuchPort},
        {false, EACCES, "permission denied", io::Reason::PermissionDenied},
        {false, EIO, "Input/output error", io::Reason::PortFailed},
        {true, ENXIO, "held by another driver or program", io::Reason::PortBusy},
        {true, EBUSY, "held by another driver or program", io::Reason::PortBusy},
        {true, ENOTTY, "not a parallel port", io::Reason::UnusablePort},
    };
    for (const Case& c : cases) {
        const ports::PortFailure f = c.claim ? ports::claim_failure("/dev/parport0", c.err)
                                             : ports::open_failure("/dev/parport0", c.err);
        EXPECT_NE(f.text.find(c.said), std::string::npos) << c.err << ": " << f.text;
        EXPECT_EQ(f.reason, c.reason) << c.err;
    }
}

}  // namespace
