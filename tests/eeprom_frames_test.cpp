// SPDX-License-Identifier: MIT
// ESC "|" frames on the wire, the printer's handling of them, the market destination screens.
#include <gtest/gtest.h>

#include "app/app.h"
#include "commands/frames.h"
#include "printer/interpreter.h"
#include "service/service.h"
#include "virtual_pc.h"

namespace {

using namespace test;

// After the first three bytes comes a length, low byte first: in the EEPROM write 05 00 counts the
// five bytes from 03 to the end, the last two being address and value. Signed adjustments travel
// as 16 bits, low byte first, so -2 is FE FF and 34 is 22 00.
TEST(Frames, BytesOnTheWire) {
    struct Case {
        const char* name;
        std::function<void()> send;
        std::string wire;
    } cases[] = {
        {"eeprom_write 2C 00", [] { vudovo::eeprom_write(0x2C, 0); },
         bytes({0x1B, 0x7C, 0x00, 0x05, 0x00, 0x03, 0xFC, 0x81, 0x2C, 0x00})},
        {"bid_write -2", [] { vudovo::bid_write(0, -2); },
         bytes({0x1B, 0x7C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFE, 0xFF})},
        {"bid_write 34", [] { vudovo::bid_write(0, 34); },
         bytes({0x1B, 0x7C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0x22, 0x00})},
        {"cr_motor_drive", [] { vudovo::cr_motor_drive(6, 1, 150); },
         bytes({0x1B, 0x7C, 0x00, 0x06, 0x00, 0x06, 0xF9, 0x03, 0x06, 0x01, 0x96})},
        {"pf_motor_drive", [] { vudovo::pf_motor_drive(4, 0, 154); },
         bytes({0x1B, 0x7C, 0x00, 0x07, 0x00, 0x07, 0xF8, 0x83, 0x04, 0x00, 0x9A})},
        {"a second parameter of 255 ends the list", [] { vudovo::cr_motor_drive(6, 255, 150); },
         bytes({0x1B, 0x7C, 0x00, 0x06, 0x00, 0x06, 0xF9, 0x03, 0x06})},
    };
    for (const auto& c : cases) {
        VirtualPc pc;
        pc.run(c.send);
        EXPECT_EQ(pc.received(), c.wire) << c.name;
        // The first 8 bytes of a frame reach the printer by the block path, and the parameters
        // after them by another. The unfiltered bytes above show that the order on the wire is
        // kept across both.
        EXPECT_EQ(pc.received(machine::ForwardPath::Block), c.wire.substr(0, 8)) << c.name;
    }
}

// Times are read from the virtual PC's clock. An EEPROM write takes at least 100 ms and a motor
// drive at least 400 ms, and the two run on separate machines so that one pause does not count
// towards the other.
TEST(Frames, PausesPaceWritesAndMotorDrives) {
    VirtualPc pc;
    pc.run([] { vudovo::eeprom_write(0x10, 1); });
    EXPECT_GE(pc.now_us(), 100'000u);
    VirtualPc motor;
    motor.run([] { vudovo::pf_motor_drive(4, 1, 154); });
    EXPECT_GE(motor.now_us(), 400'000u);
    EXPECT_EQ(vudovo::pf_motor_params[0], 4);
    // The parameter 154 is 9Ah, which as a signed byte is 154 - 256 = -102. The stored array keeps
    // that widened value, although the byte on the wire is still 9A; the 255 after it marks the
    // end of the list.
    EXPECT_EQ(vudovo::pf_motor_params[2], static_cast<std::int16_t>(-102)) << "sign-extended 9Ah";
    EXPECT_EQ(vudovo::pf_motor_params[3], 255);
}

// A negative value has to survive the way out and back: -5 is sent as two bytes, kept by the
// printer, and read again as -5 and not as 65531 or 251.
TEST(Frames, ThePrinterKeepsWhatItIsSent) {
    VirtualPc pc;
    int bidi = 0;
    pc.run([&] {
        vudovo::eeprom_write(0x2C, 0x12);
        vudovo::bid_write(0, -5);
        bidi = vudovo::eeprom_read(vudovo::EE_BID_ADJUSTMENT);
    });
    EXPECT_EQ(pc.printer.eeprom().read(0x2C), 0x12);
    EXPECT_EQ(bidi, -5);
    EXPECT_EQ(pc.printer.bidi_value(), -5);
}

// The EEPROM write follows the motor frame with nothing in between. If the printer took one byte
// too many for the motor frame, it would swallow the ESC of the write, and address 50 would not
// change.
TEST(Frames, PrinterStaysInStepAfterThePfMotorFrame) {
    VirtualPc pc;
    pc.run([] {
        vudovo::pf_motor_drive(4, 0, 154);
        vudovo::eeprom_write(0x50, 0x77);
    });
    EXPECT_EQ(pc.printer.eeprom().read(0x50), 0x77);
    EXPECT_TRUE(pc.printer.log().empty()) << pc.printer.log().front();
}

// Turns each call from the interpreter into one string, so that a test can compare the whole
// sequence of events, order included. Numbers are written in decimal, and log messages are cut to
// their first 7 characters.
struct Recorder : printer::InterpreterSink {
    std::vector<std::string> events;
    void remote_mode(bool on) override { events.push_back(on ? "remote on" : "remote off"); }
    void remote_command(std::string_view n, std::span<const std::uint8_t> p) override {
        events.push_back("cmd " + std::string(n) + " " + std::to_string(p.size()));
    }
    void eeprom_write(std::uint8_t a, std::uint8_t v) override {
        events.push_back("write " + std::to_string(a) + "=" + std::to_string(v));
    }
    void identification_request() override { events.push_back("id"); }
    void initialize() override { events.push_back("init"); }
    void text(char c) override { events.push_back(std::string("text ") + c); }
    void log(std::string_view m) override {
        events.push_back("log " + std::string(m.substr(0, 7)));
    }
};

// The stream strings together an initialise, an identification request, a remote mode session with
// two commands, an EEPROM write and one text character. In the DA command 04 00 is the parameter
// count, low byte first; the write of 34h to 12h appears as 18=52.
TEST(Interpreter, ParsesCommandsWhateverTheSplit) {
    const std::string stream =
        bytes({0x1B, 0x40, 0x1B, 0x01, 0x40, 0x54, 0x56, 0x58, 0x20, 0x49, 0x44, 0x0D, 0x0A}) +
        bytes({0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31}) +
        bytes(
            {0x4C, 0x44, 0x00, 0x00, 0x44, 0x41, 0x04, 0x00, 1, 2, 3, 4, 0x1B, 0x00, 0x00, 0x00}) +
        eeprom_write_frame(0x12, 0x34) + "Z";
    const std::vector<std::string> expected = {"init",     "id",         "remote on",   "cmd LD 0",
                                               "cmd DA 4", "remote off", "write 18=52", "text Z"};
    // Pieces of 1 and 3 bytes cut through commands, lengths and parameters, so the interpreter has
    // to keep its state between calls. The full size feeds it all in one call as the reference.
    for (std::size_t split : {std::size_t{1}, std::size_t{3}, stream.size()}) {
        Recorder r;
        printer::Interpreter in(r);
        for (std::size_t i = 0; i < stream.size(); i += split) {
            std::string part = stream.substr(i, split);
            in.feed(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
        }
        EXPECT_EQ(r.events, expected) << "split " << split;
    }
}

TEST(Interpreter, BandDataHandedOverAtOnceIsBandDataTakenByteByByte) {
    // Adds the band event and keeps log messages at full length, since here the exact text of the
    // overflow message is compared.
    struct Bands : Recorder {
        void band(const printer::BandHeader& h, std::span<const std::uint8_t> d) override {
            events.push_back("band " + std::to_string(h.rows) + "x" + std::to_string(h.dots) + " " +
                             std::string(d.begin(), d.end()));
        }
        void log(std::string_view m) override { events.push_back("log " + std::string(m)); }
    };
    // A raw band of 2 rows of 16 dots; a run-length band of 1 row of 64 dots: a literal of 3,
    // a run of 3, and a literal of 5 that overflows its 8 bytes by 3; then text.
    const std::string stream = bytes({0x1B, 0x2E, 0x00, 0x0A, 0x0A, 0x02, 0x10, 0x00}) + "abcd" +
                               bytes({0x1B, 0x2E, 0x01, 0x0A, 0x0A, 0x01, 0x40, 0x00, 0x02}) +
                               "xyz" + bytes({0xFE}) + "r" + bytes({0x04}) + "12345" + "T";
    // Feeds the same stream in one of two ways. plain_data tells how many of the coming bytes, up
    // to the given limit, are mere band data, and exactly that many go to feed_plain. When it
    // answers 0, the next byte needs parsing and goes through feed, so the loop advances in either
    // case.
    auto run = [&](bool at_once, std::size_t split) {
        Bands r;
        printer::Interpreter in(r);
        const auto* data = reinterpret_cast<const std::uint8_t*>(stream.data());
        for (std::size_t i = 0; i < stream.size();) {
            const std::size_t n =
                at_once ? in.plain_data(std::min(split, stream.size() - i)) : std::size_t{0};
            if (n > 0) {
                in.feed_plain({data + i, n});
                i += n;
            } else {
                in.feed(data[i++]);
            }
        }
        return r.events;
    };
    // The bytewise run is checked against literal events first and then serves as the reference
    // for the bulk runs, whose limits of 2 and 3 cut literals and raw rows in the middle.
    const std::vector<std::string> by_byte = run(false, 1);
    ASSERT_EQ(by_byte.size(), 4u);
    EXPECT_EQ(by_byte[0], "band 2x16 abcd");
    // The overflow is logged before the band is handed over, and the band is still delivered with
    // the bytes that fitted.
    EXPECT_EQ(by_byte[1], "log a run overflows the band of 8 bytes");
    EXPECT_EQ(by_byte[2], "band 1x64 xyzrrr12");
    EXPECT_EQ(by_byte[3], "text T");
    for (std::size_t split : {std::size_t{2}, std::size_t{3}, stream.size()})
        EXPECT_EQ(run(true, split), by_byte) << "split " << split;
}

// Each input has to leave a message, and a fragment of it is enough to match. In the overflow case
// 8 dots make a band of 1 byte, and FE asks for 3 copies. The last case announces 65535 bytes,
// which is refused on the length alone.
TEST(Interpreter, MalformedInputGoesToTheLog) {
    struct Case {
        std::string input;
        const char* logged;
    } cases[] = {
        {bytes({0x1B, 0x7A}), "unknown command ESC 7A"},
        {bytes({0x1B, 0x7C, 0x00, 0x04, 0x00, 0x55, 0xAA, 0x01, 0x00}), "unknown service frame"},
        {bytes({0x1B, 0x28, 0x52, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}), "unknown signature"},
        {bytes({0x1B, 0x01, 'x', '\n'}), "unknown ESC 01 packet"},
        {bytes({0x1B, 0x2E, 0x01, 0x0A, 0x0A, 0x01, 0x08, 0x00, 0x80, 0x00, 0x55}),
         "control byte 80"},
        {bytes({0x1B, 0x2E, 0x01, 0x0A, 0x0A, 0x01, 0x08, 0x00, 0xFE, 0x55}), "overflows"},
        {bytes({0x1B, 0x28, 0x76, 0xFF, 0xFF}), "too long"},
    };
    for (const auto& c : cases) {
        // Overriding log alone is enough, because the other calls of the sink have default
        // implementations.
        struct Log : printer::InterpreterSink {
            std::string all;
            void log(std::string_view m) override { all += std::string(m) + "\n"; }
        } sink;
        printer::Interpreter in(sink);
        in.feed(std::span(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()));
        EXPECT_NE(sink.all.find(c.logged), std::string::npos) << c.logged << " in: " << sink.all;
    }
}

// Codes 0 to 4 have names, while 5 and FF show as unknown. The code is put straight into the
// printer's EEPROM before the run, so the received bytes are just the single read of address 02,
// and the check writes nothing.
TEST(MarketDestination, CheckScreenNamesTheCode) {
    struct Case {
        std::uint8_t code;
        const char* name;
    } cases[] = {
        {0, "World"},       {1, "Japan"},   {2, "Custom(ZA-)"}, {3, "Custom(Revur VUDOVO)"},
        {4, "Full Custom"}, {5, "unknown"}, {0xFF, "unknown"}};
    for (auto c : cases) {
        VirtualPc pc;
        pc.printer.eeprom().write(0x02, c.code);
        pc.type({ENTER});
        pc.run([] { vudovo::market_destination_check(); });
        std::string line = std::string("Market Destination is ") + c.name;
        EXPECT_EQ(pc.find(line, 10), 40 - static_cast<int>(line.size()) / 2) << c.name;
        EXPECT_EQ(pc.find("Reading out the present Market Destination", 5), 19);
        EXPECT_EQ(pc.find("Esc:Previous", 21), 34);
        EXPECT_EQ(pc.received(), eeprom_read_frame(0x02));
    }
}

// The silent printer stops the program at the read, so a help line found on the screen must have
// been drawn before it.
TEST(MarketDestination, HelpLineIsDrawnBeforeTheRead) {
    VirtualPc pc;
    pc.printer.set_answers_requests(false);
    pc.type({ENTER});
    pc.run([] { vudovo::market_destination_check(); });
    EXPECT_EQ(pc.find("Esc:Previous", 21), 34);
}

TEST(MarketDestination, SelectionWritesTheRecordOnEnterOnly) {
    // The addresses in the order in which they are sent, 20 in all. The comparison covers the
    // order too, so moving or repeating a write in the record makes this test fail.
    const std::vector<int> record = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                     0x1B, 0x1D, 0x6C, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x19};
    struct Case {
        std::uint16_t key;
        bool writes;
        bool esc_result;
    } cases[] = {{ENTER, true, false}, {ESC, false, true}, {CTRL_J, false, false}};
    // Ctrl+J and Esc both leave the EEPROM alone and differ in the result: only Esc may return
    // KEY_ESC, by which the caller tells going back from going on.
    for (auto c : cases) {
        VirtualPc pc;
        // A value other than the one to be written goes in first, so the later 00 at this address
        // proves that the write took place.
        pc.printer.eeprom().write(0x02, 0x04);
        pc.type({c.key});
        int result = 0;
        pc.run([&] { result = vudovo::select_destination(vudovo::build_model_table()); });
        EXPECT_EQ(result == vudovo::KEY_ESC, c.esc_result);
        if (!c.writes) {
            EXPECT_EQ(pc.received(), "");
            continue;
        }
        EXPECT_EQ(eeprom_writes(pc.received()), record);
        const auto& e = pc.printer.eeprom();
        EXPECT_EQ(e.read(0x02), 0x00);
        EXPECT_EQ(e.read(0x03), 0x03);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e.image()[4]), 3), "710");
        EXPECT_EQ(e.read(0x19), 0x82);
        // The record sets this address to 01. The program's closing write turns it to 00, as the
        // tests of the program end check.
        EXPECT_EQ(e.read(0x1D), 0x01);
        // Twenty writes at 100 ms each make 2 s, and the selection adds at least 1.5 s more.
        EXPECT_GE(pc.now_us(), 2'000'000u + 1'500'000u);
    }
}

// The second row is written by a direct call, without a menu. It differs from the first in the
// destination code, 01 for 00, in the byte after it, in the name, which fills four bytes from
// address 04, and at address 19.
TEST(MarketDestination, SecondRowRecordIsHeldForItsModel) {
    VirtualPc pc;
    pc.run([] { vudovo::write_destination_record(1); });
    const auto& e = pc.printer.eeprom();
    EXPECT_EQ(e.read(0x02), 0x01);
    EXPECT_EQ(e.read(0x03), 0x04);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e.image()[4]), 4), "845R");
    EXPECT_EQ(e.read(0x19), 0x02);
}

TEST(MarketDestination, CompletionTextAfterTheWrites) {
    VirtualPc pc;
    pc.keys.type(ENTER);
    pc.run([] { vudovo::change_destination(0); });
    EXPECT_EQ(pc.find("Complete the changing destination.", 18), 23);
    // The help line row must be blank once the change is complete, so the text of the selection
    // menu does not stay behind.
    EXPECT_EQ(pc.row(21), std::string(80, ' '));
}

// The second script also confirms a destination, whose record sets address 1D to 01. Ending with
// 00 there shows that the closing write comes last and overrides the record, and the first script
// shows it without any earlier write.
TEST(ProgramEnd, ClosingWriteOnEveryNormalEnd) {
    for (auto keys : {std::vector<std::uint16_t>{ESC, ESC},
                      std::vector<std::uint16_t>{ENTER, ENTER, ENTER, ESC, ESC}}) {
        VirtualPc pc;
        for (auto k : keys) pc.keys.type(k);
        auto o = pc.run_program();
        EXPECT_EQ(o.ending, Ending::Returned);
        EXPECT_EQ(eeprom_writes(pc.received()).back(), 0x1D);
        EXPECT_EQ(pc.printer.eeprom().read(0x1D), 0x00);
    }
}

// When the model check gets no answer the program exits at once with status 1. The closing EEPROM
// write is not sent and the cursor stays hidden, whereas a normal end shows it again.
TEST(ProgramEnd, FatalEndSkipsTheClosingSequence) {
    VirtualPc pc;
    pc.printer.set_answers_requests(false);
    pc.type({ENTER, CTRL_J, DOWN, DOWN, ENTER});
    auto o = pc.run_program();
    EXPECT_EQ(o.ending, Ending::Exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(eeprom_writes(pc.received()).empty());
    EXPECT_FALSE(pc.machine.screen().cursor_visible());
}

}  // namespace
