// SPDX-License-Identifier: MIT
// Transcripts of whole exchanges: every platform call the outside sees, in order, compared with
// the sequence the link and command algorithms state step by step. A run of one call is one line
// with its count ("read status x3"): the bounded waits show as their number of reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "commands/frames.h"
#include "link/nibble.h"
#include "link/reply.h"
#include "patterns/patterns.h"
#include "service/service.h"
#include "virtual_pc.h"

namespace {

using Lines = std::vector<std::string>;
using test::VirtualPc;

// A line and its count, as the transcript writes runs: "read status x3" is ("read status", 3).
std::pair<std::string, int> run_of(const std::string& line) {
    const auto x = line.rfind(" x");
    if (x != std::string::npos && x + 2 < line.size() &&
        line.find_first_not_of("0123456789", x + 2) == std::string::npos)
        return {line.substr(0, x), std::stoi(line.substr(x + 2))};
    return {line, 1};
}

// Adds a line as the transcript would have written it: a run across the seam is one.
void append(Lines& a, const std::string& line) {
    if (!a.empty()) {
        auto [last, n] = run_of(a.back());
        auto [next, m] = run_of(line);
        if (last == next) {
            a.back() = last + " x" + std::to_string(n + m);
            return;
        }
    }
    a.push_back(line);
}

Lines operator+(Lines a, const Lines& b) {
    for (const std::string& line : b) append(a, line);
    return a;
}

// send_block: for each byte, a BIOS status poll (the printer is ready at once), then the byte.
Lines block(std::initializer_list<int> bytes) {
    Lines l;
    for (int b : bytes) {
        l.push_back("bios status");
        l.push_back("bios print " + io::hex_byte(b));
    }
    return l;
}
Lines bytes_one_by_one(std::initializer_list<int> bytes) {
    Lines l;
    for (int b : bytes) l.push_back("bios print " + io::hex_byte(b));
    return l;
}

// The reverse channel against a printer that answers at once: each bounded wait is met at its
// first read.
const Lines NEGOTIATION = {
    "pause 100",            // step 1
    "write control 0C",     // step 2
    "pause 1",              //
    "write data 00",        // step 3: the nibble-mode request
    "write control 06",     // step 4: event 1
    "read status",          // step 5: event 2
    "write control 07",     // step 6: event 3
    "pause 1",              //
    "write control 04",     // step 7: event 4
    "read status x3",       // steps 8-10: event 5, event 6, the data-available check
    "write control 06 x2",  // step 11
};
const Lines ONE_BYTE = {
    "pause 10",             // step 1
    "write control 06 x2",  // step 2: event 7
    "pause 10",             // step 3
    "read status x2",       // steps 4-5: event 9, the low nibble sampled
    "write control 04",     // step 5: event 10
    "pause 10",             // step 6
    "read status",          // step 7: event 11
    "write control 06 x2",  // step 8: event 7 for the high nibble
    "pause 1",              // step 9
    "read status x2",       // steps 10-11: event 9, the high nibble sampled
    "write control 04",     // step 11: event 10
    "pause 1",              // step 13
};
const Lines TERMINATION = {
    "write control 0C",  // event 22
    "read status",       // events 23-24
    "write control 0E",  // event 25
    "read status",       // events 26-27
    "write control 0C",  // event 28
};

Lines reply_of(std::size_t length) {
    Lines l = NEGOTIATION;
    for (std::size_t i = 0; i < length; ++i) l = l + ONE_BYTE;
    return l + TERMINATION;
}

const Lines EEPROM_READ_FRAME = block({0x1B, 0x7C, 0x00, 0x04, 0x00, 0x21, 0xDE, 0x11});

// Compares line by line, so a failure names the first step that differs.
void expect_transcript(const Lines& got, const Lines& want, const char* what) {
    const std::size_t n = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (got[i] != want[i]) {
            ADD_FAILURE() << what << ": step " << i << " is \"" << got[i] << "\", not \"" << want[i]
                          << "\"";
            return;
        }
    }
    if (got.size() != want.size()) {
        ADD_FAILURE() << what << ": " << got.size() << " steps, not " << want.size() << "; next: \""
                      << (got.size() > n ? got[n] : want[n]) << "\"";
    }
}

TEST(Transcript, AnEepromReadIsItsFrameANegotiationOneByteAtATimeAndATermination) {
    VirtualPc pc;
    Lines got;
    pc.machine.set_transcript(&got);
    pc.run([] { vudovo::eeprom_read(0x2C); });
    // "@BDC PS\r\nEE:2C90;" and the end mark: 18 bytes.
    const Lines want =
        Lines{"dos output status 4"} + EEPROM_READ_FRAME + bytes_one_by_one({0x2C}) + reply_of(18);
    expect_transcript(got, want, "eeprom_read(2C)");
}

TEST(Transcript, FramesWithTheirPauses) {
    struct Case {
        const char* what;
        std::function<void()> body;
        Lines want;
    } cases[] = {
        {"eeprom_write(2C, 00)", [] { vudovo::eeprom_write(0x2C, 0x00); },
         block({0x1B, 0x7C, 0x00, 0x05, 0x00, 0x03, 0xFC, 0x81}) + bytes_one_by_one({0x2C, 0x00}) +
             Lines{"pause 100"}},
        {"bid_write(0, -2)", [] { vudovo::bid_write(0, -2); },
         block({0x1B, 0x7C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00}) +
             bytes_one_by_one({0x00, 0xFE, 0xFF})},
        {"cr_motor_drive(6, 0, 96h)", [] { vudovo::cr_motor_drive(6, 0, 0x96); },
         block({0x1B, 0x7C, 0x00, 0x06, 0x00, 0x06, 0xF9, 0x03}) +
             Lines{"pause 100", "bios print 06", "pause 100", "bios print 00", "pause 100",
                   "bios print 96", "pause 100"}},
        {"pf_motor_drive(4, 1, 9Ah)", [] { vudovo::pf_motor_drive(4, 1, 0x9A); },
         block({0x1B, 0x7C, 0x00, 0x07, 0x00, 0x07, 0xF8, 0x83}) +
             Lines{"pause 100", "bios print 04", "pause 100", "bios print 01", "pause 100",
                   "bios print 9A", "pause 100"}},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        Lines got;
        pc.machine.set_transcript(&got);
        pc.run(c.body);
        expect_transcript(got, c.want, c.what);
    }
}

TEST(Transcript, EachFatalPathOfTheReverseChannel) {
    using Fault = printer::NibblePeripheral::Fault;
    const Lines frame = Lines{"dos output status 4"} + EEPROM_READ_FRAME + bytes_one_by_one({0x2C});
    const Lines negotiation_to_event_4(NEGOTIATION.begin(), NEGOTIATION.begin() + 9);
    struct Case {
        const char* what;
        std::function<void(printer::VirtualPrinter&)> fault;
        Lines want;
    } cases[] = {
        {"no reply data: event 5 runs out, the check finds nFault high",
         [](printer::VirtualPrinter& p) { p.set_answers_requests(false); },
         frame + negotiation_to_event_4 +
             Lines{"read status x10002"} /* event 5: 10000 reads, event 6, the check */ +
             TERMINATION + Lines{"dos write 1 \"<0A> Printer is not Ready.<0A>\""}},
        {"nAck never falls: event 2 runs out, then the low nibble's wait",
         [](printer::VirtualPrinter& p) { p.set_nibble_fault(Fault::AckStuckHigh); },
         frame + Lines(NEGOTIATION.begin(), NEGOTIATION.begin() + 5) +
             Lines{"read status x10000"} /* event 2 runs out and the sequence goes on */ +
             Lines(NEGOTIATION.begin() + 6, NEGOTIATION.end()) +
             Lines{"pause 10", "write control 06 x2", "pause 10", "read status x10000",
                   "dos write 1 \"Fail ACK Not Low i=10000<0A>\"", "write control 0C",
                   "dos write 1 \"Pre Data<0A>\""}},
        {"nAck never rises at event 6",
         [](printer::VirtualPrinter& p) { p.set_nibble_fault(Fault::AckStuckLow); },
         frame + negotiation_to_event_4 +
             Lines{"read status x10001" /* event 5 met, then event 6: 10000 reads */,
                   "write control 0C", "dos write 1 \"Fail ACK Not High<0A>\""}},
        {"nAck never falls before the high nibble",
         [](printer::VirtualPrinter& p) { p.set_nibble_fault(Fault::StallAfterLowNibble); },
         frame + NEGOTIATION + Lines(ONE_BYTE.begin(), ONE_BYTE.begin() + 9) +
             Lines{"read status x10000", "dos write 1 \"Fail ACK Not Low i=10000<0A>\"",
                   "write control 0C", "dos write 1 \"End Data<0A>\""}},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        c.fault(pc.printer);
        Lines got;
        pc.machine.set_transcript(&got);
        auto o = pc.run([] { vudovo::eeprom_read(0x2C); });
        EXPECT_EQ(o.ending, test::Ending::Exited) << c.what;
        expect_transcript(got, c.want, c.what);
    }
}

TEST(Transcript, TwelveStatusRepliesInARowEndTheExchange) {
    VirtualPc pc;
    pc.printer.queue_status_replies_before_next_answer(12);
    Lines got;
    pc.machine.set_transcript(&got);
    auto o = pc.run([] { vudovo::eeprom_read(0x2C); });
    EXPECT_EQ(o.ending, test::Ending::Exited);
    // "@BDC ST\r\nST:00;" and the end mark: 16 bytes, twelve times, then the message.
    Lines want = Lines{"dos output status 4"} + EEPROM_READ_FRAME + bytes_one_by_one({0x2C});
    for (int i = 0; i < 12; ++i) want = want + reply_of(16);
    want.push_back("dos write 1 \"comunication ERROR<0A><0A>\"");
    expect_transcript(got, want, "12 status replies");
}

// The operations a screen starts with Enter, up to the wait that follows its completion text:
// the printer traffic and the pauses (the screen's own writes to the console left out).
Lines operation_until_its_wait(VirtualPc& pc, const std::function<void()>& operation,
                               bool past_its_keys = false) {
    Lines got;
    pc.machine.set_transcript(&got);
    pc.run(operation);
    pc.machine.set_transcript(nullptr);
    Lines kept;
    bool keys_seen = false;
    for (const std::string& line : got) {
        const bool key = line.rfind("key ", 0) == 0 || line.rfind("flush input", 0) == 0 ||
                         line.rfind("input status", 0) == 0;
        if (key) {
            // The wait after the completion text ends the operation; a selector's keys before
            // it do not.
            if (!past_its_keys || keys_seen) {
                if (!past_its_keys || (!kept.empty() && kept.back().rfind("pause", 0) == 0)) break;
            }
            keys_seen = true;
            continue;
        }
        if (line.rfind("dos write 1 ", 0) == 0) continue;
        append(kept, line);
    }
    return kept;
}

Lines eeprom_write_lines(int address, int value) {
    return block({0x1B, 0x7C, 0x00, 0x05, 0x00, 0x03, 0xFC, 0x81}) +
           bytes_one_by_one({address, value}) + Lines{"pause 100"};
}
Lines eeprom_read_lines(int address) {
    // "@BDC PS\r\nEE:aadd;" and the end mark: 18 bytes.
    return Lines{"dos output status 4"} + EEPROM_READ_FRAME + bytes_one_by_one({address}) +
           reply_of(18);
}
const Lines INITIALIZE = {"dos write 4 \"<1B>@\""};

TEST(Transcript, EachOperationFromEnterToItsCompletionText) {
    Lines destination;
    for (int a = 0x08; a <= 0x11; ++a) destination = destination + eeprom_write_lines(a, 0);
    for (auto [a, v] : {std::pair{0x1B, 0x02},
                        {0x1D, 0x01},
                        {0x6C, 0x01},
                        {0x02, 0x00},
                        {0x03, 0x03},
                        {0x04, 0x37},
                        {0x05, 0x31},
                        {0x06, 0x30},
                        {0x07, 0x00},
                        {0x19, 0x82}})
        destination = destination + eeprom_write_lines(a, v);
    destination = destination + Lines{"pause 1500"};

    Lines bidi = block({0x1B, 0x7C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00}) +
                 bytes_one_by_one({0x00, 0x01, 0x00}) + Lines{"pause 200"};
    for (int n = 5; n >= 1; --n) bidi = bidi + Lines{"pause 500"};  // the blinking text

    struct Case {
        const char* what;
        std::vector<std::uint16_t> keys;
        std::function<void()> operation;
        Lines want;
    } cases[] = {
        {"clearing the protect counter",
         {},
         [] { vudovo::clear_protect_counter(); },
         eeprom_write_lines(0x2C, 0) + eeprom_write_lines(0x2D, 0) + Lines{"pause 1000"}},
        {"resetting the initial ink charge flag",
         {},
         [] { vudovo::write_ink_charge_flag(); },
         eeprom_write_lines(0x26, 0) + eeprom_write_lines(0x27, 0) + Lines{"pause 10"}},
        {"changing the destination", {}, [] { vudovo::change_destination(0); }, destination},
        {"head cleaning",
         {},
         [] { vudovo::head_cleaning(); },
         INITIALIZE +
             block({0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31}) +
             block({0x4C, 0x44, 0x00, 0x00}) + block({0x43, 0x48, 0x02, 0x00, 0x00, 0x00}) +
             block({0x1B, 0x00, 0x00, 0x00}) + INITIALIZE},
        {"writing a Bi-D value of +1",
         {test::UP, test::ENTER},
         [] { vudovo::adjust_bidirectional(); },
         eeprom_read_lines(0x12) + bidi},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        for (auto k : c.keys) pc.keys.type(k);
        // A screen whose keys come before its operation (the selector) is followed past them.
        Lines got = operation_until_its_wait(pc, c.operation, !c.keys.empty());
        expect_transcript(got, c.want, c.what);
    }
}

TEST(Transcript, TheCheckPageReadsItsValuesWithItsPausesBeforeTheFirstByte) {
    VirtualPc pc;
    Lines got;
    pc.machine.set_transcript(&got);
    pc.run([] { vudovo::print_check_pattern_page(); });
    Lines want = eeprom_read_lines(0x12) + Lines{"pause 200"} + eeprom_read_lines(0x2C) +
                 eeprom_read_lines(0x2D) + Lines{"pause 500"} + INITIALIZE;
    got.resize(std::min(got.size(), want.size()));
    expect_transcript(got, want, "check pattern page");
}

TEST(Transcript, ThePatternPrintsPauseWhereTheirAlgorithmsSay) {
    // The head angular pattern: Enter on its prompt, 2000 ms, then the pattern from ESC "@".
    {
        VirtualPc pc;
        pc.type({test::ENTER, test::ENTER});
        Lines got = operation_until_its_wait(
            pc, [] { vudovo::head_angular_adjustment(); }, true);
        const Lines entry = INITIALIZE;  // sent once on entry, before the menu
        ASSERT_GE(got.size(), 3u);
        expect_transcript(Lines(got.begin(), got.begin() + 3),
                          entry + Lines{"pause 2000"} + INITIALIZE, "head angular pattern");
    }
    // The Bi-D patterns: the present value read, 100 ms, ...; the value set again, 200 ms, and
    // the form feed.
    {
        VirtualPc pc;
        pc.type({test::ENTER});
        Lines got = operation_until_its_wait(
            pc, [] { vudovo::print_bidi_adjustment_patterns(); }, true);
        const Lines head = eeprom_read_lines(0x12) + Lines{"pause 100"};
        ASSERT_GE(got.size(), head.size());
        expect_transcript(Lines(got.begin(), got.begin() + static_cast<long>(head.size())), head,
                          "Bi-D patterns, start");
        const Lines tail = block({0x1B, 0x7C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00}) +
                           bytes_one_by_one({0x00, 0x00, 0x00}) +
                           Lines{"pause 200", "bios print 0C"};
        ASSERT_GE(got.size(), tail.size());
        expect_transcript(Lines(got.end() - static_cast<long>(tail.size()), got.end()), tail,
                          "Bi-D patterns, end");
    }
}

TEST(Transcript, TheEndScreensConsoleWritesAndItsEepromWrite) {
    // Esc on the model selection, then the end screen as main draws it: background 3, clear,
    // hide the cursor, the two texts in their colours, reset; the write of 00 to 1Dh; the wait.
    VirtualPc pc;
    pc.type({test::ESC});
    Lines got;
    pc.machine.set_transcript(&got);
    pc.run_program();
    Lines after_esc;
    bool esc_read = false;
    for (const std::string& line : got) {
        if (!esc_read) {
            esc_read = line.rfind("key read", 0) == 0;
            continue;
        }
        if (line.rfind("flush input", 0) == 0 || line.rfind("input status", 0) == 0 ||
            line.rfind("key ", 0) == 0)
            break;  // wait_for_esc
        append(after_esc, line);
    }
    const Lines want = Lines{"dos write 1 \"<1B>[43m\"",
                             "dos write 1 \"<1B>[2J\"",
                             "dos write 1 \"<1B>[>5h\"",
                             "dos write 1 \"<1B>[1;33m\"",
                             "dos write 1 \"This Service Program is completed.\"",
                             "dos write 1 \"<1B>[1;32m\"",
                             "dos write 1 \"Esc:Quit\"",
                             "dos write 1 \"<1B>[1;37;40m\""} +
                       eeprom_write_lines(0x1D, 0x00);
    // What run_menu writes as it is left comes first: skip to the end screen's background.
    auto start = std::find(after_esc.begin(), after_esc.end(), want.front());
    ASSERT_NE(start, after_esc.end());
    expect_transcript(Lines(start, after_esc.end()), want, "end screen");
}

}  // namespace
