// SPDX-License-Identifier: MIT
// The peripheral against a host of other timing, the trace and page files.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "commands/frames.h"
#include "link/reply.h"
#include "lpt/registers.h"
#include "patterns/patterns.h"
#include "printer/nibble_peripheral.h"
#include "printer/page.h"
#include "printer/png_writer.h"
#include "virtual_pc.h"

namespace {

using namespace test;

// A host of its own: the IEEE 1284 events with single writes and no pauses at all.
struct QuickHost {
    printer::NibblePeripheral& p;
    std::uint8_t data = 0;
    std::uint8_t status() { return p.status(0xD8); }
    void control(std::uint8_t c) { p.control_written(c, data); }
};

struct Source : printer::ReplySource {
    std::string bytes;
    bool has_reply_data() const override { return !bytes.empty(); }
    std::uint8_t peek_reply_byte() const override { return static_cast<std::uint8_t>(bytes[0]); }
    void consume_reply_byte() override { bytes.erase(0, 1); }
};

TEST(NibblePeripheral, AnswersAnyCorrectHost) {
    Source source;
    source.bytes = "\x2D\x0C";
    printer::NibblePeripheral p(source);
    QuickHost h{p};
    h.control(0x0C);
    h.data = 0x00;
    h.control(0x06);                     // event 1
    EXPECT_EQ(h.status() & 0x78, 0x38);  // event 2
    h.control(0x07);
    h.control(0x04);                             // events 3-4
    EXPECT_EQ(h.status() & 0x38, 0x00);          // event 5, data available
    EXPECT_TRUE(h.status() & lpt::STATUS_NACK);  // event 6
    std::string got;
    for (int byte = 0; byte < 2; ++byte) {
        int value = 0;
        for (int half = 0; half < 2; ++half) {
            h.control(0x06);  // event 7, once
            std::uint8_t s = h.status();
            ASSERT_FALSE(s & lpt::STATUS_NACK);  // event 9
            int nibble = ((s & 0x80) ? 0 : 8) | ((s & 0x20) ? 4 : 0) | ((s & 0x10) ? 2 : 0) |
                         ((s & 0x08) ? 1 : 0);
            value |= nibble << (4 * half);
            h.control(0x04);                             // event 10
            ASSERT_TRUE(h.status() & lpt::STATUS_NACK);  // event 11
        }
        got += static_cast<char>(value);
    }
    EXPECT_EQ(got, "\x2D\x0C");
    EXPECT_TRUE(h.status() & lpt::STATUS_NFAULT) << "no more data";
    h.control(0x0C);
    EXPECT_EQ(h.status() & 0xD8, 0x18);  // events 23-24
    h.control(0x0E);
    EXPECT_EQ(h.status() & 0xD0, 0x50);  // events 26-27
    h.control(0x0C);
    EXPECT_FALSE(p.in_nibble_mode());
}

// Host write orders other than this program's, each step a write or the status the standard
// requires after it (under a mask): 'C' control, 'D' data, 'S' status, 'Q' a reply queued,
// 'R' the byte the host reads from the last four nibble statuses, 'I' still in nibble mode (1/0).
struct HostStep {
    char op;
    int value;
    std::uint8_t mask = 0;
};
constexpr std::uint8_t EVENT_2 = 0x38;     // nAck low, PError, Select, nFault high (mask 78)
constexpr std::uint8_t DATA_AVAIL = 0x00;  // event 5: PError, Select, nFault low (mask 38)
constexpr std::uint8_t NO_DATA = 0x08;     // event 5 without data: nFault high (mask 38)

TEST(NibblePeripheral, FollowsTheStandardsStatesWhateverTheHostsOrder) {
    struct Case {
        const char* what;
        std::string reply;
        std::vector<HostStep> steps;
    } cases[] = {
        {"the kernel's nibble host: one byte, until nDataAvail goes high, then terminate",
         "\x5A",
         {{'C', 0x0C},
          {'D', 0x00},
          {'C', 0x06},
          {'S', EVENT_2, 0x78},
          {'C', 0x07},
          {'C', 0x04},
          {'S', DATA_AVAIL, 0x38},
          {'S', 0x40, 0x40},
          // per nibble: event 7 (06), event 9 nAck low, event 10 (04), event 11 nAck high
          {'C', 0x06},
          {'S', 0x00, 0x40},
          {'C', 0x04},
          {'S', 0x40, 0x40},
          {'C', 0x06},
          {'S', 0x00, 0x40},
          {'C', 0x04},
          {'S', 0x40, 0x40},
          {'R', 0x5A},
          {'S', 0x08, 0x08},  // nDataAvail high: no more
          {'C', 0x0C},
          {'S', 0x18, 0xD8},
          {'C', 0x0E},
          {'S', 0x50, 0xD0},
          {'C', 0x0C},
          {'I', 0}}},
        {"1284 Active raised before HostBusy: 04 then 06 is event 1",
         "\x01",
         {{'C', 0x0C},
          {'D', 0x00},
          {'C', 0x04},
          {'C', 0x06},
          {'S', EVENT_2, 0x78},
          {'C', 0x07},
          {'C', 0x04},
          {'S', DATA_AVAIL, 0x38}}},
        {"an abandoned termination, then a new negotiation",
         "\x01\x02",
         {{'C', 0x0C},
          {'D', 0x00},
          {'C', 0x06},
          {'C', 0x07},
          {'C', 0x04},
          {'C', 0x06},
          {'C', 0x04},
          {'C', 0x06},
          {'C', 0x04},
          {'R', 0x01},
          {'C', 0x0C},  // event 22, and nothing of events 25-28
          {'C', 0x0C},
          {'D', 0x00},
          {'C', 0x06},
          {'S', EVENT_2, 0x78},
          {'C', 0x07},
          {'C', 0x04},
          {'S', DATA_AVAIL, 0x38},
          {'I', 1}}},
        {"a reply queued while the host idles in reverse mode lowers nDataAvail at once",
         "",
         {{'C', 0x0C},
          {'D', 0x00},
          {'C', 0x06},
          {'C', 0x07},
          {'C', 0x04},
          {'S', NO_DATA, 0x38},
          {'Q', 0x33},
          {'S', DATA_AVAIL, 0x38},
          {'C', 0x06},
          {'C', 0x04},
          {'C', 0x06},
          {'C', 0x04},
          {'R', 0x33}}},
        {"an nInit pulse resets the interface to compatibility mode",
         "\x01",
         {{'C', 0x0C},
          {'D', 0x00},
          {'C', 0x06},
          {'C', 0x07},
          {'C', 0x04},
          {'I', 1},
          {'C', 0x08},
          {'I', 0},
          {'C', 0x0C},
          {'I', 0},
          {'C', 0x06},
          {'S', EVENT_2, 0x78}}},
    };
    for (const auto& c : cases) {
        Source source;
        source.bytes = c.reply;
        printer::NibblePeripheral p(source);
        QuickHost h{p};
        std::vector<std::uint8_t> nibbles;  // the status as read at each event 9
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const HostStep& step = c.steps[i];
            const std::string where = std::string(c.what) + ", step " + std::to_string(i);
            switch (step.op) {
                case 'C':
                    h.control(static_cast<std::uint8_t>(step.value));
                    if (step.value == 0x06 && (h.status() & lpt::STATUS_NACK) == 0 &&
                        p.phase() != printer::NibblePeripheral::Phase::Negotiating)
                        nibbles.push_back(h.status());
                    break;
                case 'D':
                    h.data = static_cast<std::uint8_t>(step.value);
                    break;
                case 'S':
                    EXPECT_EQ(h.status() & step.mask, step.value) << where;
                    break;
                case 'Q':
                    source.bytes += static_cast<char>(step.value);
                    break;
                case 'I':
                    EXPECT_EQ(p.in_nibble_mode(), step.value == 1) << where;
                    break;
                case 'R': {
                    ASSERT_GE(nibbles.size(), 2u) << where;
                    auto nibble = [](std::uint8_t s) {
                        return ((s & 0x80) ? 0 : 8) | ((s & 0x20) ? 4 : 0) | ((s & 0x10) ? 2 : 0) |
                               ((s & 0x08) ? 1 : 0);
                    };
                    const std::size_t n = nibbles.size();
                    EXPECT_EQ(nibble(nibbles[n - 2]) | nibble(nibbles[n - 1]) << 4, step.value)
                        << where;
                    break;
                }
            }
        }
    }
}

// A host that drives the compatibility handshake on the registers (the kernel's writer behind a
// passed-through port) prints by strobing: a byte on each nStrobe fall with 1284 Active low, and
// none from the strobes of a nibble-mode negotiation or while the printer is not ready.
TEST(VirtualPrinterCable, AByteStrobedInCompatibilityModeIsTaken) {
    VirtualPc pc;
    auto strobe = [&](std::uint8_t byte, std::uint8_t idle) {
        pc.printer.write_register(lpt::DATA, byte);
        pc.printer.write_register(lpt::CONTROL, idle | lpt::CONTROL_NSTROBE);
        pc.printer.write_register(lpt::CONTROL, idle);
    };
    strobe(0x1B, lpt::CONTROL_COMPAT_IDLE);
    strobe('@', lpt::CONTROL_COMPAT_IDLE);
    EXPECT_EQ(pc.received(), "\x1B@");
    strobe('x', lpt::CONTROL_HOST_BUSY_LOW);  // 1284 Active high: event 3 of a negotiation
    pc.printer.write_register(lpt::CONTROL, lpt::CONTROL_COMPAT_IDLE);
    pc.printer.set_not_ready(printer::NotReady::Offline);
    strobe('y', lpt::CONTROL_COMPAT_IDLE);
    EXPECT_EQ(pc.received(), "\x1B@");
}

TEST(Trace, ForwardLinesConcatenateToTheBytesReceived) {
    VirtualPc pc;
    pc.run([] {
        vudovo::eeprom_write(0x2C, 0x00);
        vudovo::print_nozzle_test_pattern();
        vudovo::eeprom_read(0x02);
    });
    std::istringstream lines(pc.trace_text.str());
    std::string line, forward;
    bool saw_reply = false, saw_description = false;
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_TRUE(line[0] == '>' || line[0] == '<' || line[0] == '#') << line;
        if (line.find("  # ") != std::string::npos) saw_description = true;
        if (line[0] == '<') saw_reply = true;
        if (line[0] != '>') continue;
        std::istringstream hex(line.substr(
            2, line.find("  #") == std::string::npos ? std::string::npos : line.find("  #") - 2));
        std::string pair;
        while (hex >> pair) {
            ASSERT_EQ(pair.size(), 2u);
            ASSERT_EQ(pair, [&] {
                std::string u = pair;
                for (auto& c : u) c = static_cast<char>(std::toupper(c));
                return u;
            }());
            forward += static_cast<char>(std::stoi(pair, nullptr, 16));
        }
    }
    EXPECT_EQ(forward, pc.received());
    EXPECT_TRUE(saw_reply);
    EXPECT_TRUE(saw_description);
    EXPECT_NE(pc.trace_text.str().find("# Write EEPROM data [2C] = 00"), std::string::npos);
}

TEST(Pages, NumberedFromOneAndNeverOverwritten) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vudovo-pages-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "page-0001.png") << "keep";
    VirtualPc pc;
    pc.printer.pages().set_pages_directory(dir.string());
    pc.run([] {
        vudovo::print_black1_nozzle_check();
        vudovo::send_byte(0x0C);
        vudovo::send_byte(0x0C);  // a blank sheet: ejected, never written
        vudovo::print_black1_nozzle_check();
        vudovo::send_byte(0x0C);
    });
    EXPECT_EQ(pc.printer.pages_written(),
              (std::vector<std::string>{(dir / "page-0002.png").string(),
                                        (dir / "page-0003.png").string()}));
    std::ifstream kept(dir / "page-0001.png");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
    std::ifstream png(dir / "page-0002.png", std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    fs::remove_all(dir);
}

// Pages written by the background writer are the same files, in the same order and names, as
// pages written inline; each is announced once the writer has it, and a session's end waits.
TEST(Pages, TheBackgroundWriterWritesWhatInlineWritingWrites) {
    namespace fs = std::filesystem;
    const fs::path base =
        fs::temp_directory_path() / ("vudovo-writer-" + std::to_string(::getpid()));
    std::vector<std::string> files[2];
    for (int background = 0; background < 2; ++background) {
        const fs::path dir = base / (background ? "background" : "inline");
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "page-0002.png") << "keep";  // a name in use is skipped the same way
        VirtualPc pc;
        pc.printer.pages().set_pages_directory(dir.string());
        pc.printer.pages().keep_last_page(false);
        pc.printer.pages().set_background_writer(background == 1);
        pc.run([] {
            vudovo::print_black1_nozzle_check();
            vudovo::send_byte(0x0C);
            vudovo::send_check_pattern_page(-2, 400);
            vudovo::print_black1_nozzle_check();
        });
        pc.printer.finish();  // the last sheet out, and every page written
        EXPECT_EQ(pc.printer.pages_written().size(), 3u) << background;
        for (const std::string& path : pc.printer.pages_written()) {
            std::ifstream in(path, std::ios::binary);
            files[background].emplace_back(std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>{});
            EXPECT_EQ(fs::path(path).parent_path(), dir);
        }
        std::vector<std::string> names;
        for (const std::string& path : pc.printer.pages_written())
            names.push_back(fs::path(path).filename().string());
        EXPECT_EQ(names,
                  (std::vector<std::string>{"page-0001.png", "page-0003.png", "page-0004.png"}))
            << background;
    }
    ASSERT_EQ(files[0].size(), files[1].size());
    for (std::size_t i = 0; i < files[0].size(); ++i) {
        EXPECT_GT(files[0][i].size(), 100u);
        EXPECT_TRUE(files[0][i] == files[1][i]) << "page " << i << " differs";
    }
    fs::remove_all(base);
}

TEST(Pages, ExtremeMovesKeepThePositionInRange) {
    // Long runs of wide bands and of vertical moves once overflowed the print position.
    std::string bands, moves = bytes({0x1B, 0x28, 0x55, 0x01, 0x00, 0xFF});
    for (int i = 0; i < 1400; ++i) bands += bytes({0x1B, 0x2E, 0x00, 0x0A, 0xFF, 0x00, 0xFF, 0xFF});
    for (int i = 0; i < 2600; ++i) moves += bytes({0x1B, 0x28, 0x76, 0x02, 0x00, 0xFF, 0x7F});
    for (const std::string& input : {bands, moves}) {
        VirtualPc pc;
        pc.printer.print(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        pc.printer.print(reinterpret_cast<const std::uint8_t*>("\rA\f"), 3);
        EXPECT_GE(pc.printer.pages().pages_finished(), 1);
        EXPECT_TRUE(pc.printer.pages().sheet().blank()) << "the last sheet came out";
    }
}

TEST(Trace, AWriteThatFailsIsSaidOnceAndTheRestIsNotTried) {
    // A stream on a full disk: every write fails.
    struct Full : std::streambuf {
        int overflow(int) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    } full;
    std::ostream out(&full);
    io::Trace trace(&out);
    int said = 0;
    trace.on_error([&] { ++said; });
    trace.received(0x1B, machine::ForwardPath::Block);
    trace.describe("initialise");
    trace.comment("printer: page written");
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(trace.failed());
}

}  // namespace
