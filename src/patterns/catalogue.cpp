// SPDX-License-Identifier: MIT
// The ten test patterns. Each raster pattern is a table of rows by band and row phase (row number
// mod 6, one nozzle group each); every row's runs add up to 360 bytes and no run crosses a row.
#include <cstdint>
#include <cstdio>
#include <span>

#include "commands/commands.h"
#include "link/port.h"
#include "patterns/patterns.h"

namespace vudovo {

namespace {

constexpr int BAND_ROWS = 64;
constexpr int PERIOD_ROWS = 60;  // ten whole periods of six phases; rows 60-63 follow
constexpr int PHASES = 6;
constexpr int RASTER_UNIT = 10;  // 1/3600 inch: vertical moves in 1/360 inch
constexpr int EDGE_CELL_BYTES = 6;
constexpr int FILL_LENGTH = 20;

enum class RunKind : std::uint8_t { Repeat, Edge, Fill };

struct Run {
    RunKind kind;
    std::uint8_t count;  // Repeat: bytes; Edge: cells of six bytes
    std::uint8_t value;  // Repeat: the byte; Fill: where the three-byte cycle starts
};

using Row = std::span<const Run>;

constexpr Run rep(int count, int value) {
    return {RunKind::Repeat, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(value)};
}
constexpr Run edges(int cells) {
    return {RunKind::Edge, static_cast<std::uint8_t>(cells), 0};
}
constexpr Run fill(int start) {
    return {RunKind::Fill, FILL_LENGTH, static_cast<std::uint8_t>(start)};
}

// One dot in every three: 92 49 24 start at dot offsets 0, 1 and 2 of the gap.
constexpr int FILL_BYTES[3] = {0x92, 0x49, 0x24};

constexpr Run Z[] = {rep(120, 0), rep(120, 0), rep(120, 0)};

// Pattern 1: six solid blocks of 320 dots with 160-dot gaps; some gaps filled.
constexpr Run B40 = rep(40, 0xFF);
constexpr Run G20 = rep(20, 0x00);
constexpr Run P1_BLOCKS[] = {B40, G20, B40, G20, B40, G20, B40, G20, B40, G20, B40, G20};
constexpr Run P1_PHASE4[3][12] = {
    {B40, fill(0), B40, G20, B40, G20, B40, G20, B40, fill(0), B40, G20},
    {B40, fill(1), B40, G20, B40, G20, B40, G20, B40, fill(1), B40, G20},
    {B40, fill(2), B40, G20, B40, G20, B40, G20, B40, fill(2), B40, G20},
};
constexpr Run P1_PHASE5[3][12] = {
    {B40, G20, B40, G20, B40, fill(0), B40, G20, B40, G20, B40, G20},
    {B40, G20, B40, G20, B40, fill(1), B40, G20, B40, G20, B40, G20},
    {B40, G20, B40, G20, B40, fill(2), B40, G20, B40, G20, B40, G20},
};

// Pattern 2: quarters of 720 dots; phases 0, 3, 1, 2 from left to right. Its blank rows are
// four runs of 90 bytes, not three of 120.
constexpr Run P2_ROWS[PHASES][4] = {
    {rep(90, 0xFF), rep(90, 0), rep(90, 0), rep(90, 0)},
    {rep(90, 0), rep(90, 0), rep(90, 0xFF), rep(90, 0)},
    {rep(90, 0), rep(90, 0), rep(90, 0), rep(90, 0xFF)},
    {rep(90, 0), rep(90, 0xFF), rep(90, 0), rep(90, 0)},
    {rep(90, 0), rep(90, 0), rep(90, 0), rep(90, 0)},
    {rep(90, 0), rep(90, 0), rep(90, 0), rep(90, 0)},
};

// Patterns 4, 5, 6 and 8: row P in band 0 and its mirror Q in band 3.
constexpr Run ROW_P[] = {rep(70, 0xFF), rep(40, 0),    rep(80, 0xFF),
                         rep(40, 0),    rep(80, 0xFF), rep(50, 0)};
constexpr Run ROW_Q[] = {rep(50, 0),    rep(80, 0xFF), rep(40, 0),
                         rep(80, 0xFF), rep(40, 0),    rep(70, 0xFF)};

// Pattern 7: one block per colour, band 3 moved 50 bytes to the right.
constexpr Run P7_BAND0_PHASE0[] = {rep(70, 0xFF), rep(50, 0), rep(120, 0), rep(120, 0)};
constexpr Run P7_BAND0_PHASE1[] = {rep(120, 0), rep(120, 0), rep(70, 0xFF), rep(50, 0)};
constexpr Run P7_BAND0_PHASE3[] = {rep(120, 0), rep(70, 0xFF), rep(50, 0), rep(120, 0)};
constexpr Run P7_BAND3_PHASE0[] = {rep(50, 0), rep(70, 0xFF), rep(120, 0), rep(120, 0)};
constexpr Run P7_BAND3_PHASE1[] = {rep(120, 0), rep(120, 0), rep(50, 0), rep(70, 0xFF)};
constexpr Run P7_BAND3_PHASE3[] = {rep(120, 0), rep(50, 0), rep(70, 0xFF), rep(120, 0)};

// Pattern 9: ten edge cells per colour group.
constexpr Run P9_PHASE0[] = {edges(10), rep(60, 0), rep(120, 0), rep(120, 0)};
constexpr Run P9_PHASE1[] = {rep(120, 0), rep(120, 0), edges(10), rep(60, 0)};
constexpr Run P9_PHASE3[] = {rep(120, 0), edges(10), rep(60, 0), rep(120, 0)};

// Pattern 10: three groups of ten marks, 150 bytes apart.
constexpr Run P10_MARKS[] = {edges(10), rep(90, 0), edges(10), rep(90, 0), edges(10)};

// A row's run-length data goes out as one run of BIOS prints (in pieces where it is longer than
// the buffer), the same bytes in the same order as a print call for each.
constexpr int ROW_BUFFER_BYTES = 512;

void send_row(Row row) {
    std::uint8_t bytes[ROW_BUFFER_BYTES];
    int n = 0;
    auto room = [&](int needed) {
        if (n + needed <= ROW_BUFFER_BYTES) return;
        send_bytes(bytes, n);
        n = 0;
    };
    for (const Run& run : row) {
        switch (run.kind) {
            case RunKind::Repeat:
                room(2);
                n += put_repeat_run(bytes + n, run.count, run.value);
                break;
            case RunKind::Edge:
                for (int i = 0; i < run.count; ++i) {
                    room(EDGE_CELL_BYTES + 1);
                    n += put_edge_dot_run(bytes + n, EDGE_CELL_BYTES);
                }
                break;
            case RunKind::Fill:
                for (int i = 0; i < run.count; ++i) {
                    room(2);
                    n += put_repeat_run(bytes + n, 1, FILL_BYTES[(run.value + i) % 3]);
                }
                break;
        }
    }
    send_bytes(bytes, n);
}

using RowOf = Row (*)(int band, int row);

struct RasterPattern {
    const char* caption;
    int unidirectional;
    int bands;
    int move;         // after every band
    int group_bands;  // 0: no groups
    int group_move;   // a second, separate move after the last band of a group
    RowOf row_of;
};

void print_raster_pattern(const RasterPattern& p, const char* caption) {
    send_caption_line(caption);
    setup_raster_graphics(RASTER_UNIT, p.unidirectional);
    for (int band = 0; band < p.bands; ++band) {
        send_band_header();
        for (int row = 0; row < BAND_ROWS; ++row) send_row(p.row_of(band, row));
        send_end_of_band();
        send_vertical_move(p.move);
        if (p.group_bands != 0 && (band + 1) % p.group_bands == 0) send_vertical_move(p.group_move);
    }
    send_end_of_pattern();
}

void print_raster_pattern(const RasterPattern& p) {
    print_raster_pattern(p, p.caption);
}

Row beta_black_row(int band, int row) {
    const int j = band % 6;
    const int phase = row % PHASES;
    if (row >= PERIOD_ROWS || phase < 4) return Z;
    if (j % 2 == 1) return P1_BLOCKS;
    return phase == 4 ? Row(P1_PHASE4[j / 2]) : Row(P1_PHASE5[j / 2]);
}

// Rows 60-63 repeat phases 0-3: pattern 2 has no blank tail.
Row beta_colours_row(int, int row) {
    return P2_ROWS[row % PHASES];
}

template <int P_PHASE, int Q_PHASE>
Row nozzle_check_row(int band, int row) {
    if (row >= PERIOD_ROWS) return Z;
    const int phase = row % PHASES;
    if (band == 0 && phase == P_PHASE) return ROW_P;
    if (band == 3 && phase == Q_PHASE) return ROW_Q;
    return Z;
}

Row color_nozzle_row(int band, int row) {
    if (row >= PERIOD_ROWS || (band != 0 && band != 3)) return Z;
    switch (row % PHASES) {
        case 0:
            return band == 0 ? Row(P7_BAND0_PHASE0) : Row(P7_BAND3_PHASE0);
        case 1:
            return band == 0 ? Row(P7_BAND0_PHASE1) : Row(P7_BAND3_PHASE1);
        case 3:
            return band == 0 ? Row(P7_BAND0_PHASE3) : Row(P7_BAND3_PHASE3);
        default:
            return Z;
    }
}

Row horizontal_alignment_row(int, int row) {
    if (row >= PERIOD_ROWS) return Z;
    switch (row % PHASES) {
        case 0:
            return P9_PHASE0;
        case 1:
            return P9_PHASE1;
        case 3:
            return P9_PHASE3;
        default:
            return Z;
    }
}

Row bidi_check_row(int, int row) {
    if (row >= PERIOD_ROWS) return Z;
    const int phase = row % PHASES;
    return (phase == 2 || phase == 4 || phase == 5) ? Row(P10_MARKS) : Row(Z);
}

constexpr RasterPattern BETA_BLACK = {"1 BETA( BLACK )", 1, 18, 1, 6, 54, beta_black_row};
constexpr RasterPattern BETA_COLOURS = {
    "2 BETA   CYAN  MAGENTA  YELLOW  BLACK", 1, 18, 1, 6, 60, beta_colours_row};
constexpr RasterPattern BLACK1 = {"4 BLACK1 NOZZLE CHECK", 1, 6, 1, 0, 0, nozzle_check_row<2, 2>};
constexpr RasterPattern BLACK2 = {"5 BLACK2 NOZZLE CHECK", 1, 6, 1, 0, 0, nozzle_check_row<4, 4>};
constexpr RasterPattern BLACK3 = {"6 BLACK3 NOZZLE CHECK", 1, 6, 1, 0, 0, nozzle_check_row<5, 5>};
constexpr RasterPattern COLOR = {"7 COLOR NOZZLE CHECK", 1, 6, 1, 0, 0, color_nozzle_row};
constexpr RasterPattern HEAD_ANGULAR = {"8 HEAD ANGULAR", 1, 6, 1, 0, 0, nozzle_check_row<3, 2>};
constexpr RasterPattern HORIZONTAL = {
    "9 HORIZONTAL ALIGNMENT    CYAN  MAGENTA  YELLOW", 1, 6, 1, 0, 0, horizontal_alignment_row};
constexpr RasterPattern BIDI_CHECK = {nullptr, 0, 3, 58, 0, 0, bidi_check_row};

}  // namespace

void print_beta_black() {
    print_raster_pattern(BETA_BLACK);
}
void print_beta_colours() {
    print_raster_pattern(BETA_COLOURS);
}

void print_nozzle_test_pattern() {
    send_caption_line("3 NOZZLE TEST PATTERN    BLACK  CYAN  MAGENTA  YELLOW");
    send_initialize();
    send_remote_enter();
    send_block(CMD_NC, CMD_NC_LENGTH);
    send_remote_exit();
    send_byte(0x0D);
    send_byte(0x0A);
    send_initialize();
}

void print_black1_nozzle_check() {
    print_raster_pattern(BLACK1);
}
void print_black2_nozzle_check() {
    print_raster_pattern(BLACK2);
}
void print_black3_nozzle_check() {
    print_raster_pattern(BLACK3);
}
void print_color_nozzle_check() {
    print_raster_pattern(COLOR);
}
void print_head_angular_pattern() {
    print_raster_pattern(HEAD_ANGULAR);
}
void print_horizontal_alignment() {
    print_raster_pattern(HORIZONTAL);
}

void print_bidi_check(int value) {
    char caption[64];
    if (value < 0) {
        std::snprintf(caption, sizeof caption, "10 BI DIRECTIONAL CHECK   DATA  MINUS%d", value);
    } else {
        std::snprintf(caption, sizeof caption, "10 BI DIRECTIONAL CHECK   DATA  PLUS %d", value);
    }
    print_raster_pattern(BIDI_CHECK, caption);
}

}  // namespace vudovo
