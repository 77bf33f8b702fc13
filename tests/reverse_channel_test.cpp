// SPDX-License-Identifier: MIT
// The nibble-mode reverse channel and the reply exchange against the virtual printer, its faults
// included.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "commands/frames.h"
#include "link/nibble.h"
#include "link/reply.h"
#include "lpt/registers.h"
#include "service/service.h"
#include "virtual_pc.h"

namespace {

using namespace test;
using Fault = printer::NibblePeripheral::Fault;

// Asks the printer for one EEPROM byte and returns the reply text.
std::string exchange(VirtualPc& pc, Outcome* outcome = nullptr, int address = 0x2C) {
    // Stays empty when the exchange ends the program, because the assignment from fetch_reply is
    // then never reached. The fault cases look at the outcome and the screen instead.
    std::string reply;
    Outcome o = pc.run([&] {
        // The request is the frame's eight bytes with the address sent after them as a ninth; the
        // reply is fetched once both are out.
        vudovo::send_block(vudovo::FRAME_REPLY_EEPROM_DATA, 8);
        vudovo::send_byte(address);
        reply = vudovo::fetch_reply();
    });
    if (outcome) *outcome = o;
    return reply;
}

TEST(ReverseChannel, ReadsAWholeReplyAndReturnsToCompatibilityMode) {
    VirtualPc pc;
    auto start = pc.now_us();
    // The reply is 18 characters: 9 up to the line feed, 8 for "EE:2C90;" (address 2C and value
    // 90, in hex) and the end mark, which stays in the string. The time bound below is therefore
    // 102 + 32 * 18 = 678 ms.
    std::string reply = exchange(pc);
    EXPECT_EQ(reply, "@BDC PS\r\nEE:2C90;\x0C");
    EXPECT_EQ(pc.printer.control_register(), 0x0C);
    // At least 102 ms for the negotiation and 32 ms a byte.
    EXPECT_GE(pc.now_us() - start, (102 + 32 * reply.size()) * 1000);
    // The trace lists bytes in hex; these seven are "@BDC PS".
    EXPECT_NE(pc.trace_text.str().find("< 40 42 44 43 20 50 53"), std::string::npos);
}

TEST(ReverseChannel, FaultsEndTheProgramWithTheirMessagesAndControl0C) {
    struct Case {
        const char* name;
        std::function<void(printer::VirtualPrinter&)> setup;
        std::string screen;  // the messages, in order
    } cases[] = {
        {"no reply data", [](auto& p) { p.set_answers_requests(false); },
         "\n Printer is not Ready.\n"},
        {"silent in negotiation", [](auto& p) { p.set_nibble_fault(Fault::SilentNegotiation); },
         "Fail ACK Not Low i=10000\nPre Data\n"},
        {"nAck stuck high", [](auto& p) { p.set_nibble_fault(Fault::AckStuckHigh); },
         "Fail ACK Not Low i=10000\nPre Data\n"},
        {"nAck stuck low", [](auto& p) { p.set_nibble_fault(Fault::AckStuckLow); },
         "Fail ACK Not High\n"},
        {"stall after the low nibble",
         [](auto& p) { p.set_nibble_fault(Fault::StallAfterLowNibble); },
         "Fail ACK Not Low i=10000\nEnd Data\n"},
        {"twelve status replies", [](auto& p) { p.queue_status_replies_before_next_answer(12); },
         "comunication ERROR\n\n"},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        c.setup(pc.printer);
        // The output starts at column 1 of row 3, so the rows are read back from 3. A message that
        // begins with a line break leaves row 3 blank and puts its text on row 4.
        pc.machine.screen().move_cursor(1, 3);
        Outcome o{};
        exchange(pc, &o);
        EXPECT_EQ(o.ending, Ending::Exited) << c.name;
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_EQ(pc.printer.control_register(), 0x0C) << c.name;
        // Rebuild the text as the console driver placed it from row 3.
        std::string shown;
        for (int r = 3; r <= 6; ++r) {
            std::string line = pc.row(r);
            // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
            // row is erased and counts as an empty line.
            line.erase(line.find_last_not_of(' ') + 1);
            shown += line + "\n";
        }
        // Reading four rows always gives four line breaks, so the surplus ones are dropped: a
        // one-line message comes back with three too many. Stopping at the expected length keeps a
        // blank line that belongs to the message, as after "comunication ERROR".
        std::string expected = c.screen;
        while (shown.size() > expected.size() && shown.back() == '\n') shown.pop_back();
        EXPECT_EQ(shown, expected) << c.name;
    }
}

// Eleven is the highest count that still succeeds: in the fault table above, twelve status replies
// end the program. The answer is the twelfth reply read.
TEST(ReverseChannel, ElevenStatusRepliesAreSkipped) {
    VirtualPc pc;
    pc.printer.queue_status_replies_before_next_answer(11);
    Outcome o{};
    std::string reply = exchange(pc, &o);
    EXPECT_EQ(o.ending, Ending::Returned);
    EXPECT_EQ(reply.substr(0, 7), "@BDC PS");
    EXPECT_EQ(count_of(pc.trace_text.str(), "# status reply"), 11u);
}

TEST(ReverseChannel, NibblesLandInTheirHalves) {
    // A peripheral-free check of the sampling: status bits 7, 5, 4, 3 = 0, 1, 0, 1 give 0Dh.
    VirtualPc pc;
    // Both bytes have unlike halves, so swapped nibbles would show: 2D would come out as D2, and
    // 0C as C0, which is no end mark. The low half D is 1101, the sampled 0, 1, 0, 1 with bit 7
    // inverted.
    pc.printer.set_next_reply(bytes({0x2D, 0x0C}));
    std::string reply = exchange(pc);
    EXPECT_EQ(reply, bytes({0x2D, 0x0C}));
}

TEST(ReplyExchange, OverlongReplyIsReadToItsEndWithoutOverrun) {
    VirtualPc pc;
    std::string body(200, 'x');
    pc.printer.set_next_reply(body + "\x0C");
    pc.printer.set_next_reply(body + "\x0C");
    std::string reply = exchange(pc);
    // 148 characters and the end mark are kept. The other 52 of the 200 are still taken from the
    // printer but dropped; left there, they would turn up in the next exchange.
    EXPECT_EQ(reply.size(), 149u);
    EXPECT_EQ(reply.back(), '\x0C');
    EXPECT_EQ(reply.substr(0, 148), std::string(148, 'x'));
    // The handshake stayed in step: the next exchange works.
    EXPECT_EQ(exchange(pc, nullptr, 0x02), "@BDC PS\r\nEE:0200;\x0C");
}

TEST(ReplyExchange, EndMarkAloneIsAReply) {
    VirtualPc pc;
    pc.printer.set_next_reply("\x0C");
    EXPECT_EQ(exchange(pc), "\x0C");
}

TEST(ReplyExchange, FindSubstring) {
    EXPECT_EQ(vudovo::find_substring("abc;DES:x", "DES:"), 4);
    EXPECT_EQ(vudovo::find_substring("DES:x", "DES:"), 0) << "position 0 reads as absent";
    EXPECT_EQ(vudovo::find_substring("abcd", "c"), 0) << "a one-character pattern is never found";
    EXPECT_EQ(vudovo::find_substring("ab", "abc"), 0);
    EXPECT_EQ(vudovo::find_substring("xxabab", "ab"), 2);
}

// DES is preferred to MDL, and "unknown" is the name when neither is found. A DES at position 0
// loses to an MDL further on, yet it is still used when there is no MDL, as "DES:Only;" shows.
TEST(ReplyExchange, ModelNameFromTheIdentificationReply) {
    struct Case {
        std::string id;
        std::string name;
    } cases[] = {
        {"MFG:R;MDL:VUDOVO 710;DES:Revur VUDOVO 710;", "Revur VUDOVO 710"},
        {"MFG:R;MDL:VUDOVO 710;CLS:PRINTER;", "VUDOVO 710"},
        {"DES:First;MFG:R;MDL:Second;", "Second"},  // DES at position 0 counts as absent
        {"DES:Only;", "Only"},
        {"MFG:R;CLS:PRINTER;", "unknown"},
        {"MFG:R;DES:No end", "No end?"},               // runs to the end mark, shown as ?
        {"MFG:R;DES:Bad\x1b[2Jname;", "Bad?[2Jname"},  // control bytes never reach the console
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        pc.printer.set_identification_text(c.id);
        std::string name;
        pc.run([&] { name = vudovo::query_model_name(); });
        EXPECT_EQ(name, c.name) << c.id;
    }
}

TEST(ReplyExchange, HexDigits) {
    struct Case {
        char c;
        int value;
    } cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10},
                 {'f', 15}, {'G', -1}, {'g', -1}, {' ', -1}, {'\0', -1}};
    for (auto c : cases) EXPECT_EQ(vudovo::hex_digit_value(c.c), c.value) << c.c;
}

TEST(EepromRead, SignExtendsTheByte) {
    struct Case {
        std::uint8_t stored;
        int read;
    } cases[] = {{0xA5, -91}, {0x7F, 127}, {0x00, 0}, {0xFF, -1}, {0x80, -128}};
    for (auto c : cases) {
        VirtualPc pc;
        pc.printer.eeprom().write(0x40, c.stored);
        int value = 0;
        pc.run([&] { value = vudovo::eeprom_read(0x40); });
        EXPECT_EQ(value, c.read);
        // Sign extension leaves the low byte as stored: -91 & 0xFF is 165, or A5h.
        EXPECT_EQ(value & 0xFF, c.stored);
        EXPECT_EQ(pc.received(), eeprom_read_frame(0x40));
    }
}

// Positions count from 0: the header with its line end fills 0 to 8, "EE:" 9 to 11, the address 12
// and 13, and the value's two digits 14 and 15. Both digits must be present and hexadecimal before
// a value is returned.
TEST(EepromRead, RepliesAreCheckedBeforeTheirByteIsUsed) {
    struct Case {
        const char* what;
        std::string reply;
        int value;  // or -1000: a link failure
    } cases[] = {
        {"upper-case digits", "@BDC PS\r\nEE:40A5;\x0C", -91},
        {"lower-case digits", "@BDC PS\r\nEE:40a5;\x0C", -91},
        {"mixed case", "@BDC PS\r\nEE:407f;\x0C", 127},
        {"too short for position 15", "@BDC PS\r\nEE:40A\x0C", -1000},
        {"too short for position 14", "@BDC\x0C", -1000},
        {"not hexadecimal at 14", "@BDC PS\r\nEE:40G5;\x0C", -1000},
        {"not hexadecimal at 15", "@BDC PS\r\nEE:40A ;\x0C", -1000},
        {"noise", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0D\x0E\x0F\x10\x11\x12\x0C",
         -1000},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        pc.printer.set_next_reply(c.reply);
        int value = 0;
        auto o = pc.run([&] { value = vudovo::eeprom_read(0x40); });
        if (c.value != -1000) {
            EXPECT_EQ(o.ending, Ending::Returned) << c.what;
            EXPECT_EQ(value, c.value) << c.what;
            continue;
        }
        EXPECT_EQ(o.ending, Ending::Exited) << c.what;
        EXPECT_EQ(o.status, vudovo::LINK_FAILURE_STATUS) << c.what;
        // The message is searched for the bytes before the end mark, at most 16 of them: four for
        // "@BDC", while a reply with 17 such bytes is compared without its last one.
        const std::string shown =
            io::hex_bytes(c.reply.substr(0, std::min<std::size_t>(16, c.reply.find('\x0C'))));
        EXPECT_NE(pc.screen().find("EEPROM reply not understood: " + shown), std::string::npos)
            << c.what << "\n"
            << pc.screen();
    }
}

TEST(BidirectionalAdjustment, ABadReplyToTheReadEndsTheLinkAndWritesNothingBack) {
    VirtualPc pc;
    // The reply stops after the address, so positions 14 and 15 hold no value digits.
    pc.printer.set_next_reply("@BDC PS\r\nEE:12\x0C");
    pc.type({ENTER});
    auto o = pc.run([] { vudovo::print_bidi_adjustment_patterns(); });
    EXPECT_EQ(o.ending, Ending::Exited);
    EXPECT_EQ(o.status, vudovo::LINK_FAILURE_STATUS);
    // These eight bytes begin a Bi-D write. Their absence, with byte 12h still at its factory
    // value, shows that nothing was written from a value that could not be read.
    EXPECT_EQ(pc.received().find(bytes({0x1B, 0x7C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00})),
              std::string::npos)
        << "no Bi-D write frame";
    EXPECT_EQ(pc.printer.eeprom().read(0x12), printer::factory_eeprom_image()[0x12]);
}

TEST(ReverseChannel, NoLpt1PortIsNeverDriven) {
    VirtualPc pc;
    pc.machine.set_lpt1_word(0);
    // The port is cleared both in the machine and in the program's own variable, because the run
    // enters negotiate_nibble_mode directly.
    vudovo::lpt_base = 0;
    auto o = pc.run([] { vudovo::negotiate_nibble_mode(); });
    EXPECT_EQ(o.ending, Ending::Exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(pc.screen().find("There is no LPT1 port."), std::string::npos);
}

}  // namespace
