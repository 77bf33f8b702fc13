// SPDX-License-Identifier: MIT
// The forward channel: paths, their order, the bytes of the fixed commands, the readiness waits.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "link/port.h"
#include "platform/platform.h"
#include "virtual_pc.h"

namespace {

using namespace test;
using machine::ForwardPath;
using printer::NotReady;

// Runs the program's output routines on a virtual PC whose printer records each byte with the path
// it came by, and checks bytes, order, status and waiting time. A test sets the printer's state
// and any keys first, then calls pc.run, which gives back how the program part ended. Time is the
// machine's own clock in microseconds. One VirtualPc keeps its state between runs, so a key left
// over by one run can be fetched in the next.
TEST(ForwardPaths, EveryByteArrivesInIssueOrderWithItsPath) {
    VirtualPc pc;
    pc.run([] {
        // The 0x00 must go out as a byte and not end the text, and the newline arrives as a lone
        // 0x0A with no carriage return added.
        vudovo::stream_printf(vudovo::printer_stream, "%c%c\n", 0x00, 0x41);
        vudovo::send_byte(0x0A);
        vudovo::send_block(vudovo::CMD_LD, vudovo::CMD_LD_LENGTH);
        // No newline follows this byte, yet it must reach the printer before the next send_byte:
        // the stream may not hold it back in a buffer.
        vudovo::stream_printf(vudovo::printer_stream, "%c", 0x1B);
        vudovo::send_byte(0x140);  // only the low byte goes out
    });
    const auto& r = pc.printer.received();
    const std::vector<std::pair<int, ForwardPath>> expected = {
        {0x00, ForwardPath::Stream}, {0x41, ForwardPath::Stream}, {0x0A, ForwardPath::Stream},
        {0x0A, ForwardPath::Byte},   {0x4C, ForwardPath::Block},  {0x44, ForwardPath::Block},
        {0x00, ForwardPath::Block},  {0x00, ForwardPath::Block},  {0x1B, ForwardPath::Stream},
        {0x40, ForwardPath::Byte},
    };
    // The sizes must agree before the loop, which uses the index of one list on the other.
    ASSERT_EQ(r.size(), expected.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].byte, expected[i].first) << i;
        EXPECT_EQ(r[i].path, expected[i].second) << i;
    }
}

// A row sent as one run is what a send_byte for each byte does: the same bytes and paths, each
// taken at the same moment of the clock, also when the printer is busy for a while in the run.
TEST(ForwardPaths, ARunOfBytesIsACallForEachByte) {
    // The row has 0x00, 0x0C and 0x1B among its bytes, so a run that treated them as text or as
    // commands would give itself away.
    static constexpr std::uint8_t ROW[] = {0x1B, 0x00, 0xFF, 0x41, 0x0C, 0x80, 0x01};
    struct Taken {
        std::uint8_t byte;
        ForwardPath path;
        std::uint64_t at_us;
        bool operator==(const Taken&) const = default;
    };
    // Each call builds a new machine, so both ways of sending start from the same clock and
    // printer state and can be compared moment by moment.
    auto sent = [](bool as_run, bool status_first, std::uint64_t busy_us) {
        VirtualPc pc;
        std::vector<Taken> taken;
        pc.printer.on_received([&](const printer::ReceivedByte& r) {
            taken.push_back({r.byte, r.path, pc.now_us()});
        });
        pc.printer.set_not_ready(NotReady::Busy, busy_us);
        pc.run([&] {
            // A first byte that comes right after a status call is recorded as Block, otherwise as
            // Byte. The run has to keep this difference as well.
            if (status_first) platform::bios_printer_status();
            if (as_run) {
                vudovo::send_bytes(ROW, sizeof ROW);
                // An empty run must add no byte and no time; the closing clock entry would show
                // either.
                vudovo::send_bytes(ROW, 0);
            } else {
                for (std::uint8_t b : ROW) vudovo::send_byte(b);
            }
        });
        // This extra entry catches time spent after the last byte, and is why the count below is 7
        // + 1 = 8.
        taken.push_back({0, ForwardPath::Stream, pc.now_us()});  // the clock at the end
        return taken;
    };
    for (bool status_first : {false, true}) {
        for (std::uint64_t busy_us : {std::uint64_t{0}, std::uint64_t{35}, std::uint64_t{2'000}}) {
            const auto each = sent(false, status_first, busy_us);
            EXPECT_EQ(each.size(), sizeof ROW + 1);
            EXPECT_EQ(each.front().path, status_first ? ForwardPath::Block : ForwardPath::Byte);
            EXPECT_TRUE(sent(true, status_first, busy_us) == each)
                << "status first " << status_first << ", busy " << busy_us << " us";
        }
    }
}

TEST(ForwardPaths, LineFeedsAreSingleBytes) {
    for (int count : {-1, 0, 1, 3}) {
        VirtualPc pc;
        pc.run([&] { vudovo::send_line_feeds(count); });
        // The max is needed for -1: turned into a string length, a negative count would become a
        // huge one.
        EXPECT_EQ(pc.received(), std::string(std::max(count, 0), '\n'));
    }
}

// The printer stays busy without end, so any wait would keep the call from returning normally. The
// unmoved clock shows that not even a status call was made.
TEST(ForwardPaths, EmptyBlockDoesNotEvenAskForStatus) {
    VirtualPc pc;
    pc.printer.set_not_ready(NotReady::Busy);
    auto start = pc.now_us();
    auto o = pc.run([] { vudovo::send_block(vudovo::CMD_LD, 0); });
    EXPECT_EQ(o.ending, Ending::Returned);
    EXPECT_EQ(pc.now_us(), start);
}

TEST(ForwardPaths, BlockWaitsWhileThePrinterIsNotReady) {
    for (NotReady kind : {NotReady::Busy, NotReady::Deselected, NotReady::Offline}) {
        VirtualPc pc;
        // Not ready for 3 seconds, then ready again. All four bytes must still arrive, whichever
        // of the three reasons held them up.
        pc.printer.set_not_ready(kind, 3'000'000);
        pc.run([] { vudovo::send_block(vudovo::CMD_SV, vudovo::CMD_SV_LENGTH); });
        EXPECT_EQ(pc.received(), bytes({0x53, 0x56, 0x00, 0x00}));
        EXPECT_GE(pc.now_us(), 3'000'000u) << "nothing went out before the printer was ready";
    }
}

// Unlike send_block, which waits, send_byte comes back with a status and the byte is lost, so its
// caller has to look at the result. Bit 0 is the time-out; bit 7 is set when the printer is not
// busy, so clear means busy. The printer's log must mention the event.
TEST(ForwardPaths, BiosGivesUpOnABusyPrinterWithTimeOut) {
    VirtualPc pc;
    pc.printer.set_not_ready(NotReady::Busy);
    int status = 0;
    pc.run([&] { status = vudovo::send_byte(0x55); });
    EXPECT_EQ(status & 0x01, 0x01) << "time-out bit";
    EXPECT_EQ(status & 0x80, 0x00) << "still busy";
    EXPECT_EQ(pc.received(), "");
    EXPECT_FALSE(pc.printer.log().empty());
}

TEST(ForwardPaths, ReadyStatusAndOutputStatus) {
    VirtualPc pc;
    // Starts at 1, which is neither of the answers expected, so a call that did nothing would be
    // noticed.
    int ready = 1;
    std::uint8_t bios = 0;
    pc.run([&] {
        ready = vudovo::printer_output_ready();
        bios = platform::bios_printer_status();
    });
    EXPECT_EQ(ready, 0);
    // 0x90 is 0x80, not busy, with 0x10, selected. The deselected printer below gives 0x80 alone:
    // not busy but still not ready, so the busy bit by itself does not decide.
    EXPECT_EQ(bios & 0x90, 0x90);
    pc.printer.set_not_ready(NotReady::Deselected);
    pc.run([&] {
        ready = vudovo::printer_output_ready();
        bios = platform::bios_printer_status();
    });
    EXPECT_EQ(ready, -1);
    EXPECT_EQ(bios & 0x90, 0x80);
}

TEST(ForwardPaths, EscDuringANormalBusyPeriodIsLeftForTheScreen) {
    VirtualPc pc;
    pc.printer.set_not_ready(NotReady::Busy, 5'000'000);
    // Typed 1 second into a wait of 5. That is too early to cancel, and the wait must not take the
    // key from the buffer either.
    pc.keys.type_at(1'000'000, ESC);
    auto o = pc.run([] { vudovo::send_block(vudovo::CMD_SV, vudovo::CMD_SV_LENGTH); });
    EXPECT_EQ(o.ending, Ending::Returned);
    EXPECT_EQ(pc.received().size(), 4u);
    int key = 0;
    pc.run([&] { key = vudovo::get_key(); });
    EXPECT_EQ(key, ESC);
}

TEST(ForwardPaths, EscEndsALongWaitForAPrinterThatStaysNotReady) {
    VirtualPc pc;
    pc.printer.set_not_ready(NotReady::Offline);
    // After 130 seconds the same key does end the wait, and the program with it. Together with the
    // test above this fixes only that 1 second is too soon and 130 are enough, not where the limit
    // lies.
    pc.keys.type_at(130'000'000, ESC);
    auto o = pc.run([] { vudovo::send_block(vudovo::CMD_SV, vudovo::CMD_SV_LENGTH); });
    EXPECT_EQ(o.ending, Ending::Exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_GE(pc.now_us(), 130'000'000u);
    EXPECT_NE(pc.screen().find("Printer not ready: wait cancelled with Esc."), std::string::npos);
    EXPECT_EQ(pc.received(), "");
}

TEST(ForwardPaths, AReadyPrinterIsServedWithoutLookingAtTheKeyboard) {
    VirtualPc pc;
    // The key is there before the sending starts. Had the send routine read the keyboard, the
    // later get_key would not find it.
    pc.keys.type_at(0, ESC);
    pc.run([] { vudovo::send_block(vudovo::CMD_SV, vudovo::CMD_SV_LENGTH); });
    EXPECT_EQ(pc.received().size(), 4u);
    int key = 0;
    pc.run([&] { key = vudovo::get_key(); });
    EXPECT_EQ(key, ESC) << "the Esc is still in the buffer";
}

TEST(ForwardPaths, NoLpt1PortEndsTheProgramWithAMessage) {
    VirtualPc pc;
    pc.machine.set_lpt1_word(0);
    // The program keeps the port's base in a variable of its own, so it has to be read again after
    // the machine's word is set to 0.
    vudovo::lpt_base = vudovo::read_lpt1_base();
    auto o = pc.run([] { vudovo::send_block(vudovo::CMD_SV, vudovo::CMD_SV_LENGTH); });
    EXPECT_EQ(o.ending, Ending::Exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(pc.screen().find("There is no LPT1 port."), std::string::npos);
}

TEST(Commands, TheCommandBlockBytes) {
    using namespace vudovo;
    // The length is passed along because the commands contain zero bytes: taken as a C string, 4C
    // 44 00 00 would end after two.
    auto block = [](const std::uint8_t* p, int n) {
        return std::string(reinterpret_cast<const char*>(p), n);
    };
    EXPECT_EQ(block(CMD_ID_REQUEST, CMD_ID_REQUEST_LENGTH),
              bytes({0x1B, 0x01, 0x40, 0x54, 0x56, 0x58, 0x20, 0x49, 0x44, 0x0D, 0x0A}));
    EXPECT_EQ(
        block(CMD_REMOTE_ENTER, CMD_REMOTE_ENTER_LENGTH),
        bytes({0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31}));
    EXPECT_EQ(block(CMD_LD, CMD_LD_LENGTH), bytes({0x4C, 0x44, 0x00, 0x00}));
    EXPECT_EQ(block(CMD_REMOTE_EXIT, CMD_REMOTE_EXIT_LENGTH), bytes({0x1B, 0x00, 0x00, 0x00}));
    EXPECT_EQ(block(CMD_DA, CMD_DA_LENGTH), bytes({0x44, 0x41, 0x04, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(block(CMD_DT, CMD_DT_LENGTH), bytes({0x44, 0x54, 0x03, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(block(CMD_DC, CMD_DC_LENGTH), bytes({0x44, 0x43, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(block(CMD_CH, CMD_CH_LENGTH), bytes({0x43, 0x48, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(block(CMD_NC, CMD_NC_LENGTH), bytes({0x4E, 0x43, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(block(CMD_SV, CMD_SV_LENGTH), bytes({0x53, 0x56, 0x00, 0x00}));
    // The save command is the last in the shared block and ends exactly where the block does, so a
    // byte added or dropped behind it shows here.
    EXPECT_EQ(CMD_SV + CMD_SV_LENGTH, COMMAND_BLOCK + sizeof COMMAND_BLOCK);
}

TEST(Commands, InitialiseIsOneStreamWriteOfTwoBytes) {
    VirtualPc pc;
    int written = 0;
    pc.run([&] { written = vudovo::send_initialize(); });
    // The result is the number of bytes written, ESC and "@", and not a printer status as with
    // send_byte.
    EXPECT_EQ(written, 2);
    EXPECT_EQ(pc.received(ForwardPath::Stream), bytes({0x1B, 0x40}));
}

}  // namespace
