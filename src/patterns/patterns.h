// SPDX-License-Identifier: MIT
// Raster output primitives, the ten test patterns and the check pattern page.
#pragma once

#include <cstdint>

namespace vudovo {

// Primitives. Commands and captions go through printer_stream, band data and the single
// control bytes CR, LF and FF through send_byte.
void setup_raster_graphics(int unit, int unidirectional);
void send_repeat_run(int count, int value);
void send_edge_dot_run(int count);
// The same runs put into `out` for one send_bytes of a row: the number of bytes put (2 for a
// repeat run, count + 1 for an edge dot run, none for a count below 0).
int put_repeat_run(std::uint8_t* out, int count, int value);
int put_edge_dot_run(std::uint8_t* out, int count);
void send_blank_rows();
void send_band_header();
void send_vertical_move(int units);
void send_end_of_band();
void send_end_of_pattern();
void send_caption_line(const char* caption);

// The test pattern catalogue, by number.
void print_beta_black();            // 1
void print_beta_colours();          // 2
void print_nozzle_test_pattern();   // 3
void print_black1_nozzle_check();   // 4
void print_black2_nozzle_check();   // 5
void print_black3_nozzle_check();   // 6
void print_color_nozzle_check();    // 7
void print_head_angular_pattern();  // 8
void print_horizontal_alignment();  // 9
void print_bidi_check(int value);   // 10

// The check pattern page.
void check_pattern_print();
void print_check_pattern_page();
// The page itself, from its title to the form feed, with the values already read.
void send_check_pattern_page(int bidi, unsigned long counter);

}  // namespace vudovo
