// SPDX-License-Identifier: MIT
// Raster primitives. One band is 64 rows of 360 bytes; its run-length data (compression mode 1)
// is a control byte 00-7F for a literal run of control + 1 bytes, 81-FF for one byte repeated
// 257 - control times. Control byte 80 is never sent.
#include "commands/commands.h"
#include "link/port.h"
#include "patterns/patterns.h"

namespace vudovo {

namespace {

constexpr int BLANK_ROW_RUN = 120;
constexpr int BLANK_RUNS_OF_FOUR_ROWS = 12;
constexpr int CARRIAGE_RETURN = 0x0D;
constexpr int LINE_FEED = 0x0A;

}  // namespace

void setup_raster_graphics(int unit, int unidirectional) {
    send_initialize();
    // ESC "+" 01: line spacing 1/360 inch.
    stream_printf(printer_stream, "%c%c%c", 0x1B, 0x2B, 0x01);
    // ESC "(G" 01 00 01: graphics mode.
    stream_printf(printer_stream, "%c%c%c%c%c%c", 0x1B, 0x28, 0x47, 0x01, 0x00, 0x01);
    // ESC "(U" 01 00 unit: unit of vertical moves in 1/3600 inch.
    stream_printf(printer_stream, "%c%c%c%c%c%c", 0x1B, 0x28, 0x55, 0x01, 0x00, unit & 0xFF);
    // ESC "U" n: 1 unidirectional, 0 bidirectional printing.
    stream_printf(printer_stream, "%c%c%c", 0x1B, 0x55, unidirectional & 0xFF);
}

int put_repeat_run(std::uint8_t* out, int count, int value) {
    if (count < 0) return 0;
    out[0] = static_cast<std::uint8_t>(count == 1 ? 0x00 : (257 - count) & 0xFF);
    out[1] = static_cast<std::uint8_t>(value);
    return 2;
}

int put_edge_dot_run(std::uint8_t* out, int count) {
    if (count < 0) return 0;
    int n = 0;
    out[n++] = static_cast<std::uint8_t>(count - 1);
    for (int i = 0; i < count - 1; ++i) out[n++] = 0x00;
    out[n++] = 0x01;
    return n;
}

void send_repeat_run(int count, int value) {
    std::uint8_t run[2];
    send_bytes(run, put_repeat_run(run, count, value));
}

void send_edge_dot_run(int count) {
    if (count < 0) return;
    send_byte(count - 1);
    for (int i = 0; i < count - 1; ++i) send_byte(0x00);
    send_byte(0x01);
}

void send_blank_rows() {
    std::uint8_t runs[2 * BLANK_RUNS_OF_FOUR_ROWS];
    int n = 0;
    for (int i = 0; i < BLANK_RUNS_OF_FOUR_ROWS; ++i)
        n += put_repeat_run(runs + n, BLANK_ROW_RUN, 0x00);
    send_bytes(runs, n);
}

void send_band_header() {
    // ESC "." mode 1 (run-length), v 10, h 10 (1/3600 inch), 64 rows, 2880 dots low byte first.
    stream_printf(printer_stream, "%c%c%c%c%c%c%c%c", 0x1B, 0x2E, 0x01, 0x0A, 0x0A, 0x40, 0x40,
                  0x0B);
}

void send_vertical_move(int units) {
    // ESC "(v" 02 00 m 00: down by m units of the set-up's unit.
    stream_printf(printer_stream, "%c%c%c%c%c%c%c", 0x1B, 0x28, 0x76, 0x02, 0x00, units & 0xFF,
                  0x00);
}

void send_end_of_band() {
    send_byte(CARRIAGE_RETURN);
}

void send_end_of_pattern() {
    send_byte(CARRIAGE_RETURN);
    send_byte(LINE_FEED);
    send_initialize();
}

void send_caption_line(const char* caption) {
    send_initialize();
    stream_printf(printer_stream, "%s\n", caption);
}

}  // namespace vudovo
