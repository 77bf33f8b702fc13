// SPDX-License-Identifier: MIT
// Raster primitives, the ten test patterns and the check page: bytes on the wire, decoded bands,
// and the printed page itself.
#include "patterns/patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "commands/frames.h"
#include "printer/page.h"
#include "service/service.h"
#include "virtual_pc.h"

namespace {

using namespace test;
using machine::ForwardPath;

// ESC @ opens and closes a pattern. decode() takes the text after a leading INIT as the caption,
// and the page tests use it to find where one item ends and the next begins.
const std::string INIT = bytes({0x1B, 0x40});
// ESC . with run-length coding: the two 0x40-valued fields matter most here. The first gives 64
// rows, and the last two bytes, 0x0B40 low byte first, give 2880 dots, or 360 bytes a row.
const std::string BAND_HEADER = bytes({0x1B, 0x2E, 0x01, 0x0A, 0x0A, 0x40, 0x40, 0x0B});
// 64 rows of 360 bytes, after decoding. It has to agree with BAND_HEADER, since decode() reads
// runs until it has this many bytes.
constexpr std::size_t BAND_BYTES = 23040;
constexpr std::size_t ROW_BYTES = 360;

// Each call gets a fresh VirtualPc, so the result holds the bytes of f alone and two results can
// be compared or joined without state carried over from an earlier print.
std::string sent_by(const std::function<void()>& f) {
    VirtualPc pc;
    pc.run(f);
    return pc.received();
}

// A repeat is a control byte of 257 minus the count, then the value: 120 gives 0x89, 40 gives
// 0xD9, and 128, the longest, gives 0x81. A control byte below 0x80 starts a literal of one byte
// more than its value, so a count of 1 goes out as 00 and the byte, and edge 6 is 05, five zeros
// and 01. Negative counts must send nothing.
TEST(RasterPrimitives, ExactBytes) {
    struct Case {
        const char* name;
        std::function<void()> send;
        std::string wire;
    } cases[] = {
        {"repeat 120 of 00", [] { vudovo::send_repeat_run(120, 0x00); }, bytes({0x89, 0x00})},
        {"repeat 40 of FF", [] { vudovo::send_repeat_run(40, 0xFF); }, bytes({0xD9, 0xFF})},
        {"repeat 128 of 00", [] { vudovo::send_repeat_run(128, 0x00); }, bytes({0x81, 0x00})},
        {"repeat 1 is a literal", [] { vudovo::send_repeat_run(1, 0x92); }, bytes({0x00, 0x92})},
        {"repeat -1", [] { vudovo::send_repeat_run(-1, 0x00); }, ""},
        {"edge 6", [] { vudovo::send_edge_dot_run(6); }, bytes({0x05, 0, 0, 0, 0, 0, 0x01})},
        {"edge 1", [] { vudovo::send_edge_dot_run(1); }, bytes({0x00, 0x01})},
        {"edge -1", [] { vudovo::send_edge_dot_run(-1); }, ""},
        {"setup unidirectional", [] { vudovo::setup_raster_graphics(10, 1); },
         bytes({0x1B, 0x40, 0x1B, 0x2B, 0x01, 0x1B, 0x28, 0x47, 0x01, 0x00,
                0x01, 0x1B, 0x28, 0x55, 0x01, 0x00, 0x0A, 0x1B, 0x55, 0x01})},
        {"move 54", [] { vudovo::send_vertical_move(54); },
         bytes({0x1B, 0x28, 0x76, 0x02, 0x00, 0x36, 0x00})},
    };
    for (const auto& c : cases) EXPECT_EQ(sent_by(c.send), c.wire) << c.name;

    // Twelve runs of 120 make 1440 zero bytes, which is four blank rows of 360.
    std::string blank;
    for (int i = 0; i < 12; ++i) blank += bytes({0x89, 0x00});
    EXPECT_EQ(sent_by([] { vudovo::send_blank_rows(); }), blank);
}

TEST(RasterPrimitives, CommandsByTheStreamAndDataByTheBytePathInOrder) {
    VirtualPc pc;
    pc.run([] {
        vudovo::send_band_header();
        vudovo::send_repeat_run(40, 0xFF);
        vudovo::send_end_of_band();
        vudovo::send_vertical_move(1);
    });
    const auto& r = pc.printer.received();
    // Eight header bytes, two for the run, one carriage return and seven for the move. It is an
    // ASSERT because the indexes below rely on the size.
    ASSERT_EQ(r.size(), 8u + 2 + 1 + 7);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i].path, ForwardPath::Stream);
    EXPECT_EQ(r[8].path, ForwardPath::Byte);
    EXPECT_EQ(r[9].path, ForwardPath::Byte);
    EXPECT_EQ(r[10].byte, 0x0D);
    EXPECT_EQ(r[10].path, ForwardPath::Byte);
    // Index 11 is the first byte of the vertical move: after the data bytes, the next command must
    // be back on the stream path.
    EXPECT_EQ(r[11].path, ForwardPath::Stream);
}

// One pattern as sent: its bands decoded run by run, with the checks that matter on the way.
struct Decoded {
    std::vector<std::string> bands;  // decoded data
    std::size_t encoded = 0;         // run bytes, all bands
    // Set when a run's first and last bytes fall in different rows.
    bool run_across_row = false;
    // Set by the control byte 0x80, by a band that does not decode to exactly BAND_BYTES, or by
    // one with no carriage return after it.
    bool malformed = false;
    std::vector<int> moves;  // ESC "(v" amounts, in order
    // Stays empty if the wire does not begin with INIT.
    std::string caption;
    std::string setup_tail;  // the ESC "U" parameter
};

// Walks the wire from one band header to the next, expanding runs until the band is full, then
// expects a carriage return and collects the vertical moves behind it. Errors are only flagged, so
// a test can report them together with the pattern's name.
Decoded decode(const std::string& wire) {
    Decoded d;
    std::size_t p = 0;
    if (wire.compare(0, 2, INIT) == 0) {
        std::size_t lf = wire.find('\n');
        d.caption = wire.substr(2, lf - 2);
    }
    // The first ESC U is the one from the raster setup. The ESC ( U command before it does not
    // match, as a parenthesis stands between its two bytes.
    auto u = wire.find(bytes({0x1B, 0x55}));
    if (u != std::string::npos) d.setup_tail = wire.substr(u + 2, 1);
    while ((p = wire.find(BAND_HEADER, p)) != std::string::npos) {
        p += BAND_HEADER.size();
        std::string band;
        std::size_t start = p;
        while (band.size() < BAND_BYTES && p < wire.size()) {
            // The cast keeps control bytes of 0x80 and up positive; as a signed char 0x89 would be
            // negative and would be taken for a literal.
            auto control = static_cast<unsigned char>(wire[p++]);
            // The row in which this run starts: with 360 bytes decoded, the next run starts in row
            // 1.
            std::size_t row_before = band.size() / ROW_BYTES;
            if (control == 0x80) d.malformed = true;
            if (control < 0x80) {
                band += wire.substr(p, control + 1u);
                p += control + 1u;
            } else {
                // The reverse of the sender's rule: 0x89 is 137, and 257 - 137 gives 120 copies of
                // the next byte.
                band += std::string(257 - control, wire[p++]);
            }
            // The test is on the last byte written, hence the minus one: a run that ends exactly
            // at byte 360 is still within row 0. A run of 120 started at byte 300 ends at byte
            // 419, in row 1, and is flagged.
            if (!band.empty() && (band.size() - 1) / ROW_BYTES != row_before)
                d.run_across_row = true;
        }
        d.encoded += p - start;
        // A wire that stops right after the data reads as a null here, so a lost carriage return
        // is flagged too.
        if (band.size() != BAND_BYTES || wire[p] != 0x0D) d.malformed = true;
        d.bands.push_back(band);
        ++p;
        while (wire.compare(p, 5, bytes({0x1B, 0x28, 0x76, 0x02, 0x00})) == 0) {
            // Only the low byte of the amount is kept, which is enough for the moves tested here,
            // the largest being 60.
            d.moves.push_back(static_cast<unsigned char>(wire[p + 5]));
            p += 7;
        }
    }
    return d;
}

struct PatternCase {
    const char* name;
    void (*print)();
    std::size_t bands;
    std::size_t encoded;
};

// Pattern 3 is left out because it sends a remote command and no bands, and pattern 10 because its
// function takes a value; both have tests of their own. The encoded totals pin the run choices as
// well as the picture: pattern 2 has 9216 bytes over 18 bands, 512 a band, which is 64 rows of
// four two-byte runs.
const PatternCase RASTER_PATTERNS[] = {
    {"1", vudovo::print_beta_black, 18, 23652},
    {"2", vudovo::print_beta_colours, 18, 9216},
    {"4", vudovo::print_black1_nozzle_check, 6, 2424},
    {"5", vudovo::print_black2_nozzle_check, 6, 2424},
    {"6", vudovo::print_black3_nozzle_check, 6, 2424},
    {"7", vudovo::print_color_nozzle_check, 6, 2424},
    {"8", vudovo::print_head_angular_pattern, 6, 2424},
    {"9", vudovo::print_horizontal_alignment, 6, 14904},
};

TEST(Patterns, EveryBandDecodesToItsSizeWithNoRunAcrossARow) {
    for (const auto& c : RASTER_PATTERNS) {
        Decoded d = decode(sent_by(c.print));
        EXPECT_EQ(d.bands.size(), c.bands) << c.name;
        EXPECT_EQ(d.encoded, c.encoded) << c.name;
        EXPECT_FALSE(d.malformed) << c.name;
        EXPECT_FALSE(d.run_across_row) << c.name;
        EXPECT_EQ(d.setup_tail, "\x01") << c.name;
    }
    Decoded bidi = decode(sent_by([] { vudovo::print_bidi_check(3); }));
    EXPECT_EQ(bidi.bands.size(), 3u);
    EXPECT_EQ(bidi.encoded, 19872u);
    EXPECT_FALSE(bidi.malformed || bidi.run_across_row);
    // Built by count, because a "\0" literal would convert to an empty string. The bidirectional
    // check is the one pattern that sets ESC U to 0; those in the table send 1.
    EXPECT_EQ(bidi.setup_tail, std::string(1, '\0'));
    EXPECT_EQ(bidi.moves, (std::vector<int>{58, 58, 58}));
}

TEST(Patterns, FramesCaptionsAndMoves) {
    std::string one = sent_by(vudovo::print_beta_black);
    EXPECT_EQ(one.substr(0, 18), INIT + "1 BETA( BLACK )\n");
    EXPECT_EQ(one.substr(one.size() - 4), bytes({0x0D, 0x0A, 0x1B, 0x40}));
    // Three groups of seven moves, six of 1 and then one of 54: 21 moves for 18 bands.
    std::vector<int> moves;
    for (int g = 0; g < 3; ++g) {
        for (int b = 0; b < 5; ++b) moves.push_back(1);
        moves.insert(moves.end(), {1, 54});
    }
    EXPECT_EQ(decode(one).moves, moves);
    std::vector<int> two = decode(sent_by(vudovo::print_beta_colours)).moves;
    EXPECT_EQ(two[5], 1);
    // Pattern 2 follows the same rhythm through its first group but ends it with a move of 60, not
    // 54.
    EXPECT_EQ(two[6], 60);
    EXPECT_EQ(decode(sent_by(vudovo::print_head_angular_pattern)).caption, "8 HEAD ANGULAR");
}

TEST(Patterns, BlankRowsOfPatternTwoAreFourRunsOfNinety) {
    std::string two = sent_by(vudovo::print_beta_colours);
    // 0xA7 is 167, a run of 90, so four of them fill one row of 360. The other patterns' blank
    // rows use three runs of 120 instead, and the two forms must not be mixed: the print is the
    // same but the bytes are not.
    const std::string blank90 = bytes({0xA7, 0, 0xA7, 0, 0xA7, 0, 0xA7, 0});
    EXPECT_NE(two.find(blank90), std::string::npos);
    EXPECT_EQ(two.find(bytes({0x89, 0, 0x89, 0, 0x89, 0})), std::string::npos);
    std::string four = sent_by(vudovo::print_black1_nozzle_check);
    EXPECT_EQ(four.find(blank90), std::string::npos);
}

// Pattern 8 starts its data one row later in band 0: its row 2 is blank, and its row 3 equals row
// 2 of pattern 4. Bands 1 to 5 are identical.
TEST(Patterns, FourAndEightDifferOnlyInTheDataPhaseOfBandZero) {
    Decoded four = decode(sent_by(vudovo::print_black1_nozzle_check));
    Decoded eight = decode(sent_by(vudovo::print_head_angular_pattern));
    for (std::size_t b = 1; b < 6; ++b) EXPECT_EQ(four.bands[b], eight.bands[b]) << b;
    auto row = [](const std::string& band, int r) { return band.substr(r * ROW_BYTES, ROW_BYTES); };
    EXPECT_EQ(row(four.bands[0], 2), row(eight.bands[0], 3));
    EXPECT_EQ(row(eight.bands[0], 2), std::string(ROW_BYTES, '\0'));
}

// The value changes the caption only. Any shift on paper has to come from the setting sent to the
// printer beforehand, which print_bidi_check does not send. Zero counts as PLUS, and a negative
// value keeps its own sign after MINUS.
TEST(Patterns, BidiCheckCaptionsAndIdenticalRaster) {
    struct Case {
        int value;
        const char* caption;
    } cases[] = {{-2, "10 BI DIRECTIONAL CHECK   DATA  MINUS-2"},
                 {0, "10 BI DIRECTIONAL CHECK   DATA  PLUS 0"},
                 {5, "10 BI DIRECTIONAL CHECK   DATA  PLUS 5"}};
    std::vector<std::string> rasters;
    for (auto c : cases) {
        Decoded d = decode(sent_by([&] { vudovo::print_bidi_check(c.value); }));
        EXPECT_EQ(d.caption, c.caption);
        rasters.push_back(d.bands[0] + d.bands[1] + d.bands[2]);
    }
    EXPECT_EQ(rasters[0], rasters[1]);
    EXPECT_EQ(rasters[1], rasters[2]);
}

TEST(Patterns, NozzleTestSendsTheRemoteExchange) {
    VirtualPc pc;
    pc.run([] { vudovo::print_nozzle_test_pattern(); });
    std::string caption = INIT + "3 NOZZLE TEST PATTERN    BLACK  CYAN  MAGENTA  YELLOW\n" + INIT;
    const std::string remote =
        bytes({0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31, 0x4C,
               0x44, 0x00, 0x00, 0x4E, 0x43, 0x02, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00});
    EXPECT_EQ(pc.received(), caption + remote + bytes({0x0D, 0x0A}) + INIT);
    // The remote exchange alone takes the block path; caption, line end and both INITs travel
    // otherwise. The next check makes sure the printer was not left in remote mode, where later
    // text would be misread.
    EXPECT_EQ(pc.received(ForwardPath::Block), remote);
    EXPECT_FALSE(pc.printer.remote_mode());
}

// The counter is stored low byte first, so 0x34 at 0x2C and 0x12 at 0x2D make 0x1234, printed as
// 4660. The 0xFE at 0x12 is -2 as a signed byte and selects the MINUS-2 caption of item 10.
TEST(CheckPage, ReadsFirstThenThePageInItsOrder) {
    VirtualPc pc;
    pc.printer.eeprom().write(0x12, 0xFE);
    pc.printer.eeprom().write(0x2C, 0x34);
    pc.printer.eeprom().write(0x2D, 0x12);
    pc.run([] { vudovo::print_check_pattern_page(); });
    const std::string r = pc.received();
    EXPECT_EQ(eeprom_reads(r), (std::vector<int>{0x12, 0x2C, 0x2D}));
    const std::size_t page =
        r.find(INIT + "                              CHECK PATTERN PRINT\n\n\n");
    ASSERT_NE(page, std::string::npos);
    // Three read frames of equal length and nothing else come before the title.
    EXPECT_EQ(page, 3 * eeprom_read_frame(0).size()) << "nothing of the page before the reads";
    // Captions in order, each pattern followed by two line feeds.
    std::size_t at = page;
    for (const char* caption :
         {"1 BETA", "2 BETA", "3 NOZZLE", "4 BLACK1", "5 BLACK2", "6 BLACK3", "7 COLOR", "8 HEAD",
          "9 HORIZONTAL", "10 BI DIRECTIONAL CHECK   DATA  MINUS-2"}) {
        std::size_t next = r.find(INIT + caption, at);
        ASSERT_NE(next, std::string::npos) << caption;
        // The first pattern follows the page title, so there is no previous pattern's ending to
        // check before it.
        if (at != page) {
            EXPECT_EQ(r.substr(next - 6, 6), bytes({0x0D, 0x0A, 0x1B, 0x40, 0x0A, 0x0A}))
                << caption;
        }
        // One past the match, so the next search cannot find the same caption again and the order
        // is enforced.
        at = next + 1;
    }
    const std::string head_id =
        "11 CURRENT HEAD ID LEVEL\n   TEST PATTERN " +
        bytes({0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31, 0x4C,
               0x44, 0x00, 0x00, 0x44, 0x43, 0x02, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00}) +
        INIT + "\n\n";
    const std::size_t item = r.find(head_id);
    ASSERT_NE(item, std::string::npos);
    EXPECT_EQ(r.substr(item - 6, 6), bytes({0x0D, 0x0A, 0x1B, 0x40, 0x0A, 0x0A}));
    // Compared to the end of the wire, so the form feed must be the last byte sent.
    EXPECT_EQ(r.substr(item + head_id.size()), "12 INK WASTE PAD COUNTER VALUE  4660\n\x0C");
    EXPECT_EQ(pc.printer.pages().pages_finished(), 1);
}

// The extremes of the 16-bit counter: it must print unsigned, 65535 and not -1, and zero as a
// single digit.
TEST(CheckPage, CounterLine) {
    for (auto [low, high, shown] : {std::tuple{0xFF, 0xFF, "65535"}, std::tuple{0x00, 0x00, "0"}}) {
        VirtualPc pc;
        pc.printer.eeprom().write(0x2C, static_cast<std::uint8_t>(low));
        pc.printer.eeprom().write(0x2D, static_cast<std::uint8_t>(high));
        pc.run([] { vudovo::print_check_pattern_page(); });
        EXPECT_NE(
            pc.received().find(std::string("12 INK WASTE PAD COUNTER VALUE  ") + shown + "\n\x0C"),
            std::string::npos);
    }
}

// Enter alone starts the page; other keys, not just Esc, must leave without touching the printer.
TEST(CheckPage, ConfirmationScreen) {
    for (std::uint16_t key : {ESC, KEY_A, UP}) {
        VirtualPc pc;
        pc.type({key});
        auto o = pc.run([] { vudovo::check_pattern_print(); });
        EXPECT_EQ(o.ending, Ending::Returned);
        EXPECT_EQ(pc.received(), "") << "no printing, no EEPROM read";
        EXPECT_EQ(pc.find("A4 pattern will print.", 10), 29);
    }
    VirtualPc pc;
    pc.type({ENTER});
    pc.run([] { vudovo::check_pattern_print(); });
    EXPECT_EQ(pc.find("A4 pattern is printing now.", 12), 27);
    EXPECT_EQ(pc.printer.pages().pages_finished(), 1);
}

TEST(HeadAngular, PrintsPatternEightAndFeedsItOut) {
    VirtualPc pc;
    pc.type({ENTER, ENTER, ENTER, ENTER});
    pc.run([] { vudovo::head_angular_adjustment(); });
    // Twenty line feeds follow each print. The screen sends INIT once on entry, and the four
    // Enters give two prints.
    const std::string one = sent_by(vudovo::print_head_angular_pattern) + std::string(20, '\n');
    EXPECT_EQ(pc.received(), INIT + one + one);
    EXPECT_EQ(pc.find("Print the head angular adjustment pattern", 10), 20);
}

TEST(HeadAngular, EscBeforePrintingSendsNothingMore) {
    VirtualPc pc;
    pc.type({DOWN, UP, ENTER, KEY_A, ESC});
    pc.run([] { vudovo::head_angular_adjustment(); });
    EXPECT_EQ(pc.received(), INIT);
    EXPECT_NE(pc.find("Head Angular Adjustment", 5), 0);
}

TEST(HeadAngular, CarriageActions) {
    // The second code byte is the complement of the first, 0x06 with 0xF9 and 0x07 with 0xF8. The
    // parameter p2 is what differs between going out and coming back.
    auto motor = [](int frame_code, int complement, int sub, int len, int p2, int p3) {
        return bytes({0x1B, 0x7C, 0x00, len, 0x00, frame_code, complement, sub,
                      frame_code == 6 ? 6 : 4, p2, p3});
    };
    const std::string cr0 = motor(0x06, 0xF9, 0x03, 6, 0, 0x96),
                      cr1 = motor(0x06, 0xF9, 0x03, 6, 1, 0x96);
    const std::string pf0 = motor(0x07, 0xF8, 0x83, 7, 0, 0x9A),
                      pf1 = motor(0x07, 0xF8, 0x83, 7, 1, 0x9A);
    EXPECT_EQ(sent_by(vudovo::move_carriage_to_adjustment_position), pf0 + cr0);
    // Going home undoes the move in reverse: the 0x06 drive first, then the 0x07 one, each with p2
    // changed from 0 to 1.
    EXPECT_EQ(sent_by(vudovo::return_carriage_home), cr1 + pf1);
    // Each drive is its frame's template and three parameters, 100 ms after each, and the
    // motors are given 100 ms between the two drives: 900 ms in all.
    for (void (*action)() :
         {vudovo::move_carriage_to_adjustment_position, vudovo::return_carriage_home}) {
        VirtualPc timed;
        const std::uint64_t start = timed.now_us();
        timed.run(action);
        // Two drives of four 100 ms waits plus the 100 ms between them. The upper bound leaves 50
        // ms for the rest, too little for one more wait.
        EXPECT_GE(timed.now_us() - start, 900'000u);
        EXPECT_LT(timed.now_us() - start, 950'000u);
    }
    VirtualPc pc;
    pc.run(vudovo::return_carriage_home);
    EXPECT_TRUE(pc.printer.log().empty());
    EXPECT_EQ(pc.find("Esc:Previous                  Enter:OK", 21), 21);
}

// From the stored -2 the patterns are printed at -4, -2 and 0. Each value is sent just before its
// pattern; afterwards -2 is sent again, so the printer does not stay at the last trial value, and
// a single form feed puts all three on one page.
TEST(BidiAdjustment, PatternPrintSetsEachValueBeforeItsPattern) {
    VirtualPc pc;
    pc.printer.eeprom().write(0x12, 0xFE);
    pc.type({ENTER, ENTER});
    pc.run([] { vudovo::bidirectional_adjustment(); });
    const std::string r = pc.received();
    // The value goes as 16 bits, low byte first, in two's complement: -2 is FE FF and 3 is 03 00.
    auto bid = [](int v) {
        return bytes(
            {0x1B, 0x7C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, v & 0xFF, v < 0 ? 0xFF : 0});
    };
    std::size_t at = eeprom_read_frame(0x12).size();
    EXPECT_EQ(eeprom_reads(r), std::vector<int>{0x12});
    for (int v : {-4, -2, 0}) {
        EXPECT_EQ(r.substr(at, 11), bid(v)) << v;
        at += 11;
        std::string pattern = sent_by([&] { vudovo::print_bidi_check(v); });
        EXPECT_EQ(r.substr(at, pattern.size()), pattern) << v;
        at += pattern.size();
    }
    EXPECT_EQ(r.substr(at), bid(-2) + "\x0C");
    EXPECT_EQ(pc.printer.bidi_value(), -2);
    EXPECT_EQ(pc.printer.pages().pages_finished(), 1);
}

// The display shows the stored signed byte as it is, even -128, while the selector limits its
// start to the range, so 0x80 begins at -34. 0x22 is 34, the upper end, and is kept.
TEST(BidiAdjustment, PresentValueAndSelector) {
    struct Case {
        std::uint8_t stored;
        const char* display;
        const char* selector;
    } cases[] = {{0xFE, "20 IPS = -2", " -2"},
                 {0x00, "20 IPS = +0", "  0"},
                 {0x22, "20 IPS = +34", " 34"},
                 {0x80, "20 IPS = -128", "-34"}};
    for (auto c : cases) {
        VirtualPc show;
        show.printer.eeprom().write(0x12, c.stored);
        show.type({DOWN, DOWN, ENTER});
        show.run([] { vudovo::bidirectional_adjustment(); });
        EXPECT_EQ(show.text(35, 11, static_cast<int>(std::strlen(c.display))), c.display);

        VirtualPc sel;
        sel.printer.eeprom().write(0x12, c.stored);
        sel.type({DOWN, ENTER});
        sel.run([] { vudovo::bidirectional_adjustment(); });
        EXPECT_EQ(sel.text(38, 11, 3), c.selector) << "the start is within the range";
        EXPECT_EQ(sel.text(28, 5, 22), "20IPS Bi-D Adjustment ");
    }
}

TEST(BidiAdjustment, EnterWritesTheNewValueEscWritesNothing) {
    VirtualPc pc;
    pc.type({DOWN, ENTER, UP, UP, UP, ENTER});
    pc.run([] { vudovo::bidirectional_adjustment(); });
    EXPECT_EQ(pc.printer.bidi_value(), 3);
    // The new value must reach both the setting in use and the EEPROM.
    EXPECT_EQ(pc.printer.eeprom().read(0x12), 3);
    EXPECT_EQ(pc.find("Completed writing", 11), 32);
    EXPECT_EQ(pc.cell(32, 11).fg, 10);

    VirtualPc esc;
    esc.type({DOWN, ENTER, UP, ESC});
    esc.run([] { vudovo::bidirectional_adjustment(); });
    EXPECT_EQ(esc.received(), eeprom_read_frame(0x12)) << "only the read went out";
    EXPECT_NE(esc.find("Select an adjustment value", 10), 0)
        << "the picture stays until one more Esc";

    VirtualPc pattern_esc;
    pattern_esc.type({ENTER, ESC});
    pattern_esc.run([] { vudovo::bidirectional_adjustment(); });
    // Leaving before the print is confirmed sends nothing at all: even the EEPROM read waits for
    // the second Enter.
    EXPECT_EQ(pattern_esc.received(), "");
}

}  // namespace
