// SPDX-License-Identifier: MIT
// The maintenance and repair screens: their pages, their Esc and No paths, and exactly the
// printer traffic each one makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "commands/commands.h"
#include "commands/frames.h"
#include "service/service.h"
#include "virtual_pc.h"

namespace {

using namespace test;
using machine::ForwardPath;

// Head cleaning's expected traffic is spelt by joining these constants and comparing for equality,
// so one extra, missing or reordered byte fails the test. One cleaning is 2 + 13 + 4 + 6 + 4 + 2 =
// 31 bytes.
const std::string INIT = bytes({0x1B, 0x40});
const std::string REMOTE_ENTER =
    bytes({0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31});
const std::string LD = bytes({0x4C, 0x44, 0x00, 0x00});
const std::string CH = bytes({0x43, 0x48, 0x02, 0x00, 0x00, 0x00});
const std::string REMOTE_EXIT = bytes({0x1B, 0x00, 0x00, 0x00});

TEST(HeadCleaning, BytesInOrderWithTheScreenDrawnBeforeCh) {
    VirtualPc pc;
    // Counts what precedes CH: 2 + 13 + 4 = 19 bytes. At a received count of 20 the latest byte is
    // therefore the first of CH.
    const std::size_t ch_at = (INIT + REMOTE_ENTER + LD).size();
    std::string warning_when_ch_arrived;
    // The row has to be captured from inside the callback. Read after the run, it would show only
    // that the warning was drawn at some point, not that it was up before the cleaning command.
    pc.printer.on_received([&](const printer::ReceivedByte&) {
        if (pc.printer.received().size() == ch_at + 1) warning_when_ch_arrived = pc.row(16);
    });
    pc.type({ESC});
    auto o = pc.run([] { vudovo::head_cleaning(); });
    EXPECT_EQ(o.ending, Ending::Returned);
    EXPECT_EQ(pc.received(), INIT + REMOTE_ENTER + LD + CH + REMOTE_EXIT + INIT);
    // Both initialises travel by the stream path and the remote-mode bytes by another, so this
    // filter leaves just the four bytes of the two INITs.
    EXPECT_EQ(pc.received(ForwardPath::Stream), INIT + INIT);
    EXPECT_NE(warning_when_ch_arrived.find("Don't use any commands"), std::string::npos);
    EXPECT_EQ(pc.find("<< Cleaning the head now! >>", 4), 26);
    EXPECT_EQ(pc.find("It takes about a minute.", 10), 28);
    EXPECT_EQ(pc.find(">** Don't use any commands until Head Cleaning completes.**<", 16), 10);
    EXPECT_EQ(pc.cell(10, 16).bg, 15);
    EXPECT_EQ(pc.find("Esc:Previous", 21), 34);
}

TEST(HeadCleaning, TheCycleHoldsTheMechanismNotTheCable) {
    VirtualPc pc;
    std::uint64_t drawn_at = 0;
    pc.type({ESC});
    pc.run([&] {
        vudovo::head_cleaning();
        // The time is taken as soon as the screen returns. Below one second, it shows that the
        // program did not sit through the cleaning cycle.
        drawn_at = pc.now_us();
    });
    EXPECT_LT(drawn_at, 1'000'000u) << "the exit and initialise after CH go into the buffer";
    EXPECT_FALSE(pc.printer.remote_mode());
    EXPECT_TRUE(pc.printer.log().empty());
    // EEPROM requests are answered during the cycle; its end is announced with a status reply.
    int value = 0;
    // The mask keeps the low eight bits of the result, which are the data byte. 0x90 here and 0x01
    // at 0x2D are what this printer starts with, together 0x0190, or 400.
    pc.run([&] { value = vudovo::eeprom_read(0x2C) & 0xFF; });
    EXPECT_EQ(value, 0x90);
    // Proves that the read above was answered while the cycle was still running, not after a wait
    // for its end.
    EXPECT_LT(pc.now_us(), printer::VirtualPrinter::CLEANING_CYCLE_US);
    // The cycle began before drawn_at, which is under one second, so one second beyond its length
    // is certain to be past its end.
    pc.clock.advance_to(printer::VirtualPrinter::CLEANING_CYCLE_US + 1'000'000);
    pc.run([&] { value = vudovo::eeprom_read(0x2D) & 0xFF; });
    EXPECT_EQ(value, 0x01);
    // A second read of the same address shows that the status reply did not leave later answers
    // one step behind.
    pc.run([&] { value = vudovo::eeprom_read(0x2D) & 0xFF; });
    EXPECT_EQ(value, 0x01) << "the status reply is read and set aside";
    EXPECT_NE(pc.trace_text.str().find("status reply"), std::string::npos);
}

TEST(HeadCleaning, PrintingDuringTheCycleWaitsForTheMechanismInOrder) {
    VirtualPc pc;
    pc.type({ESC});
    pc.run([] { vudovo::head_cleaning(); });
    // The form feed ends the sheet, so a page count of 0 means the sheet is held back, not that it
    // is unfinished.
    pc.run([] { vudovo::stream_printf(vudovo::printer_stream, "AB\f"); });
    EXPECT_EQ(pc.printer.pages().pages_finished(), 0) << "the sheet waits for the mechanism";
    pc.clock.advance_to(printer::VirtualPrinter::CLEANING_CYCLE_US + 1'000'000);
    pc.run([] { vudovo::printer_output_ready(); });
    EXPECT_EQ(pc.printer.pages().pages_finished(), 1);
}

TEST(HeadCleaning, KeysTypedWhileSendingDoNotEndTheScreen) {
    VirtualPc pc;
    // A key given with type_at is due at a moment on the virtual clock, and this one falls while
    // bytes are still going out. The flush before the wait removes it, whereas keys queued with
    // type in the other tests survive to end the screen.
    pc.keys.type_at(1, ESC);
    auto o = pc.run([] { vudovo::head_cleaning(); });
    EXPECT_EQ(o.ending, Ending::WaitingForKey) << "the early Esc was flushed";
}

TEST(HeadCleaning, TwiceSendsTheWholeSequenceTwice) {
    VirtualPc pc;
    pc.type({ESC, ESC});
    pc.run([] {
        vudovo::head_cleaning();
        vudovo::head_cleaning();
    });
    std::string once = INIT + REMOTE_ENTER + LD + CH + REMOTE_EXIT + INIT;
    EXPECT_EQ(pc.received(), once + once);
}

TEST(InkCharge, YesWritesTheFlagBeforeTheCompletionScreen) {
    VirtualPc pc;
    // Enter takes Yes, the first entry, and no key is left for the completion screen. The run
    // therefore stops there, and finding both writes already received proves that they do not wait
    // for a key.
    pc.type({ENTER});
    auto o = pc.run([] { vudovo::ink_charge_flag_reset(); });
    EXPECT_EQ(o.ending, Ending::WaitingForKey);
    EXPECT_EQ(pc.received(), INIT + eeprom_write_frame(0x26, 0) + eeprom_write_frame(0x27, 0));
    EXPECT_EQ(pc.printer.eeprom().read(0x26), 0);
    EXPECT_EQ(pc.find("<< Writing initial ink charge flag is completed. >>", 4), 15);
    EXPECT_EQ(pc.find("Turn off the printer once and wait for 10 seconds.", 9), 15);
    EXPECT_EQ(pc.cell(15, 9).bg, 11);
    EXPECT_EQ(pc.cell(15, 9).fg, 1);
    // The frame is checked at both edges, columns 5 and 75. The blank at column 76 catches a row
    // drawn one character too long.
    for (int row = 10; row <= 15; ++row) {
        EXPECT_EQ(pc.cell(5, row).ch, '*') << row;
        EXPECT_EQ(pc.cell(75, row).ch, '*') << row;
        EXPECT_EQ(pc.cell(76, row).ch, ' ') << row;
        EXPECT_EQ(pc.cell(5, row).bg, 11) << row;
    }
    EXPECT_EQ(pc.find("It takes about 220 seconds.", 17), 27);
    EXPECT_EQ(pc.find(">** Don't use any commands until Initial Ink Charge completes.**<", 19), 8);
    EXPECT_EQ(pc.cell(8, 19).bg, 15);
}

TEST(InkCharge, QuestionPageAndNoOrEscSendOnlyTheInitialise) {
    // Esc leaves the question directly, while Down then Enter chooses No. Both must leave the same
    // traffic: the initialise sent before the answer and no EEPROM write.
    for (auto keys : {std::vector<std::uint16_t>{ESC}, std::vector<std::uint16_t>{DOWN, ENTER}}) {
        VirtualPc pc;
        for (auto k : keys) pc.keys.type(k);
        auto o = pc.run([] { vudovo::ink_charge_flag_reset(); });
        EXPECT_EQ(o.ending, Ending::Returned);
        EXPECT_EQ(pc.received(), INIT);
        EXPECT_TRUE(pc.machine.screen().cursor_visible());
    }
    VirtualPc pc;
    pc.run([] { vudovo::ink_charge_flag_reset(); });
    EXPECT_EQ(pc.find("Yes", 5), 39);
    EXPECT_EQ(pc.find("No", 6), 39);
    EXPECT_EQ(pc.find("Do you want to reset the initial ink charge flag?", 3), 16);
    EXPECT_EQ(pc.cell(3, 8).fg, 12) << "colour 1 is bright red";
    EXPECT_EQ(pc.cell(6, 11).bg, 15);
}

TEST(InkCharge, AfterEscTheQuestionReturnsAndYesWritesAgain) {
    VirtualPc pc;
    // Enter writes, Esc goes from the completion screen back to the question, Enter writes again,
    // and the last two Escs leave first the completion screen and then the question.
    pc.type({ENTER, ESC, ENTER, ESC, ESC});
    pc.run([] { vudovo::ink_charge_flag_reset(); });
    EXPECT_EQ(eeprom_writes(pc.received()), (std::vector<int>{0x26, 0x27, 0x26, 0x27}));
}

TEST(ProtectCounter, ShowsTheCounterFromBothBytes) {
    struct Case {
        std::uint8_t low, high;
        const char* shown;
    } cases[] = {
        {0x90, 0x01, "400"}, {0xFF, 0xFF, "65535"}, {0x00, 0x00, "0"}, {0x34, 0x12, "4660"}};
    for (auto c : cases) {
        VirtualPc pc;
        pc.printer.eeprom().write(0x2C, c.low);
        pc.printer.eeprom().write(0x2D, c.high);
        pc.type({ENTER});
        pc.run([] { vudovo::protect_counter_check(); });
        // The label with its trailing space is 22 characters, so the compared width grows with the
        // number of digits.
        EXPECT_EQ(pc.text(27, 10, 22 + static_cast<int>(std::strlen(c.shown))),
                  std::string("Counter Value (dec) = ") + c.shown);
        EXPECT_EQ(pc.cell(27, 10).fg, 11);
        EXPECT_EQ(pc.find(" Maximum is 27400 points.", 15), 28);
        EXPECT_EQ(pc.cell(28, 15).bg, 11);
        EXPECT_EQ(pc.find("If it is over 17400 points, replace the waste ink pad.", 17), 13);
        EXPECT_EQ(pc.cell(13, 17).bg, 15);
        EXPECT_EQ(eeprom_reads(pc.received()), (std::vector<int>{0x2C, 0x2D})) << "low byte first";
        EXPECT_EQ(pc.received().substr(0, 2), INIT);
    }
}

TEST(ProtectCounter, ClearAfterConfirmationAndReadBack) {
    VirtualPc pc;
    // Down and Enter choose clearing, and the next Enter confirms it. Two Escs go back through the
    // question to the menu, where the last Enter picks the check, so the menu starts again on its
    // first entry.
    pc.type({DOWN, ENTER, ENTER, ESC, ESC, ENTER});
    pc.run([] { vudovo::protect_counter_check(); });
    EXPECT_EQ(eeprom_writes(pc.received()), (std::vector<int>{0x2C, 0x2D}));
    // A single pair of reads, made by the final check: clearing writes without reading the counter
    // first.
    EXPECT_EQ(eeprom_reads(pc.received()), (std::vector<int>{0x2C, 0x2D}));
    EXPECT_EQ(pc.text(27, 10, 23), "Counter Value (dec) = 0");
}

TEST(ProtectCounter, ClearingScreenIsDrawnBeforeTheWrites) {
    VirtualPc pc;
    pc.printer.set_not_ready(printer::NotReady::Busy);  // the writes wait: the texts are up
    // Times are in microseconds, so this Esc comes 200 seconds in, long after the texts are drawn.
    pc.keys.type_at(200'000'000, ESC);
    pc.run([] { vudovo::clear_protect_counter(); });
    EXPECT_EQ(pc.find("<< The protect counter has been reset to zero. >>", 10), 16);
    EXPECT_EQ(pc.find("Now clearing the protect counter!", 5), 24);
}

TEST(ProtectCounter, NotReplacedOrEscSendNothing) {
    for (auto keys : {std::vector<std::uint16_t>{ESC}, std::vector<std::uint16_t>{DOWN, ENTER}}) {
        VirtualPc pc;
        for (auto k : keys) pc.keys.type(k);
        auto o = pc.run([] { vudovo::confirm_pad_replaced(); });
        EXPECT_EQ(o.ending, Ending::Returned);
        // Even the initialise is absent here, unlike on the ink charge question, which sends it
        // before the answer.
        EXPECT_EQ(pc.received(), "");
    }
}

TEST(ProtectCounter, AlreadyReplacedTwiceWritesTwice) {
    VirtualPc pc;
    // Esc after a completed clear returns to the question, so the second Enter clears again
    // without passing through the menu.
    pc.type({ENTER, ESC, ENTER, ESC, ESC});
    pc.run([] { vudovo::confirm_pad_replaced(); });
    EXPECT_EQ(eeprom_writes(pc.received()), (std::vector<int>{0x2C, 0x2D, 0x2C, 0x2D}));
}

TEST(ResetOperation, EachRepairWritesItsFourBytes) {
    // The index is the number of Down presses that reach the repair in the menu. 0x28 and 0x29 are
    // written for all three; the main board adds 0x2E and 0x2F, the other two 0x26 and 0x27.
    struct Case {
        int index;
        std::vector<int> writes;
        const char* required;
    } cases[] = {
        {0, {0x28, 0x29, 0x2E, 0x2F}, "Required Operation after changing V781 MAIN board"},
        {1, {0x26, 0x27, 0x28, 0x29}, "Required Operation after changing Printer Mechanism"},
        {2, {0x26, 0x27, 0x28, 0x29}, "Required Operation after changing Printhead"},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        // A copy of the starting contents, compared further down with a different VirtualPc. This
        // relies on every new one starting with the same EEPROM image.
        const auto before = pc.printer.eeprom().image();
        for (int i = 0; i < c.index; ++i) pc.keys.type(DOWN);
        pc.type({ENTER});
        pc.run([] { vudovo::reset_operation(); });
        // find gives the column of the text, or 0 when the row does not hold it.
        EXPECT_NE(pc.find(c.required, 9), 0) << c.index;
        EXPECT_EQ(pc.find("Ink Cartridge replacement", 11), 28);
        // The whole sequence: replacement screen, reset screen, writes.
        VirtualPc full;
        for (int i = 0; i < c.index; ++i) full.keys.type(DOWN);
        // One Enter each for the menu, the replacement screen and the reset screen; the writes
        // follow the third.
        full.type({ENTER, ENTER, ENTER});
        full.run([] { vudovo::reset_operation(); });
        EXPECT_EQ(eeprom_writes(full.received()), c.writes) << c.index;
        EXPECT_EQ(full.find("Resetting is completed.", 11), 29);
        EXPECT_EQ(full.cell(29, 11).fg, 10);
        for (int a : {0x2C, 0x2D}) EXPECT_EQ(full.printer.eeprom().read(a), before[a]);
        // Going through all 256 addresses also catches a write that strays outside the four: those
        // must read 0 and the rest must be unchanged.
        for (int a = 0; a < 256; ++a) {
            bool written = std::find(c.writes.begin(), c.writes.end(), a) != c.writes.end();
            EXPECT_EQ(full.printer.eeprom().read(a), written ? 0 : before[a]) << a;
        }
    }
}

TEST(ResetOperation, ScreensAndTheirWaysBack) {
    VirtualPc pc;
    pc.type({ENTER, ENTER});
    pc.run([] { vudovo::reset_operation(); });
    EXPECT_EQ(pc.find("You can reset following information.", 10), 22);
    EXPECT_EQ(pc.cell(22, 10).bg, 15);
    EXPECT_EQ(pc.cell(22, 10).fg, 4);
    EXPECT_EQ(pc.find("Ink Counter", 12), 35);
    EXPECT_EQ(pc.find("Protection counter", 13), 31);
    EXPECT_EQ(pc.received(), "") << "nothing before the second Enter";

    VirtualPc esc;
    // Esc here skips the replacement screen just passed, while Esc after completion, tested below,
    // goes back to it.
    esc.type({ENTER, ENTER, ESC});
    esc.run([] { vudovo::reset_operation(); });
    EXPECT_EQ(esc.received(), "");
    EXPECT_NE(esc.find("Type of Repair", 9), 0) << "Esc on the reset screen goes to the menu";

    VirtualPc again;
    again.type({ENTER, ENTER, ENTER, ESC});
    again.run([] { vudovo::reset_operation(); });
    EXPECT_NE(again.find("Required Operation after changing V781 MAIN board", 9), 0)
        << "after completion: the replacement screen of the same repair";
}

TEST(ResetOperation, TypedAheadEnterConfirmsTheResetScreen) {
    VirtualPc pc;
    pc.type({ENTER});  // the main board repair
    pc.run([] { vudovo::reset_operation(); });
    // Two Enters typed together on the replacement screen.
    pc.keys.type_at(pc.now_us(), ENTER);
    pc.keys.type_at(pc.now_us(), ENTER);
    pc.run([] { vudovo::wait_enter_or_esc(); });
    int second = 0;
    pc.run([&] { second = vudovo::wait_enter_or_esc(); });
    EXPECT_EQ(second, ENTER) << "nothing is flushed between the two screens";
}

TEST(ResetOperation, TypeOfRepairMenuDiscardsTypeAhead) {
    VirtualPc pc;
    // Due from the start, this Enter would choose the main board if it were kept. The menu still
    // being up shows that it was discarded.
    pc.keys.type_at(0, ENTER);
    auto o = pc.run([] { vudovo::reset_operation(); });
    EXPECT_EQ(o.ending, Ending::WaitingForKey);
    EXPECT_NE(pc.find("Type of Repair", 9), 0);
    EXPECT_EQ(pc.find("V781 MAIN board is replaced", 11), 26);
    EXPECT_FALSE(pc.machine.screen().cursor_visible());
}

TEST(ControlCommands, TemplatesInHexadecimal) {
    VirtualPc pc;
    pc.type({ENTER, KEY_A, ESC});
    auto o = pc.run([] { vudovo::show_control_commands(); });
    EXPECT_EQ(o.ending, Ending::Returned);
    EXPECT_EQ(pc.received(), "");
    EXPECT_EQ(pc.text(10, 2, 23), "This mode is DEBUG MODE");
    // The label and colon take 21 columns, a space follows, and eight values of width 3 make 46.
    // Values are padded with blanks, not zeros.
    EXPECT_EQ(pc.text(10, 9, 46), "Write EEPROM data   :  1b 7c  0  5  0  3 fc 81");
    EXPECT_EQ(pc.text(10, 7, 46), "Bi-d write          :  1b 7c  0  6  0  3  0  0");
    EXPECT_EQ(pc.text(10, 14, 46), "Ink flushing        :  1b 7c  0  5  0 22 dd 11");
    // The asterisks stand over the last digit of each value.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pc.cell(34 + 3 * i, 5).ch, '*') << i;
    EXPECT_EQ(pc.find("Esc:Previous", 24), 34);
}

TEST(ControlCommands, MaintenanceMenuOffersThreeEntries) {
    // Up on the first entry wraps to the third, the protect counter, not to the unoffered fourth.
    VirtualPc pc;
    // No key follows the Enter, so the run stops on the page that was chosen and its title can be
    // read.
    pc.type({UP, ENTER});
    pc.run([] { vudovo::maintenance_menu(); });
    EXPECT_NE(pc.find("Protect counter  CHECK/CLEAR", 5), 0);
}

}  // namespace
