// SPDX-License-Identifier: MIT
// The PC services the program calls, one function each, and nothing else.
// The program must not assume what stands behind them: a test machine, a terminal or a real port.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// DOS handles of the two output streams the program writes to.
constexpr int STDOUT_HANDLE = 1;   // console, through the ANSI console driver
constexpr int PRINTER_HANDLE = 4;  // standard printer device, binary and unbuffered

// INT 21h function 40h: write bytes to a handle. Returns the count written, or -1.
int dos_write(int handle, const void* bytes, std::size_t count);

// Console library: cursor, direct-write colours and direct writes.
void console_goto(int column, int row);          // 1-based; outside the screen is ignored
int console_row();                               // 1-based row of the cursor
void console_set_text_colour(int colour);        // direct writes, PC palette 0..15
void console_set_background_colour(int colour);  // direct writes, PC palette 0..15
void console_write_direct(const char* text);     // straight to the screen, direct-write colours

// INT 16h function 01h: true when a keystroke is waiting (it stays in the buffer).
bool bios_key_waiting();
// INT 16h function 00h: removes the next keystroke and returns it (scan code high, char low).
std::uint16_t bios_key_read();
// INT 21h function 0Bh: AL = FFh when standard input has a character waiting.
std::uint8_t dos_input_status();
// INT 21h function 0Ch with AL = 00h: flush the keyboard buffer, no input function after it.
void dos_flush_input();

// INT 17h on printer 0 (LPT1). Both return the BIOS status byte from AH.
std::uint8_t bios_print_byte(std::uint8_t byte);  // function 00h
std::uint8_t bios_printer_status();               // function 02h
// Function 00h for each of `count` bytes in turn, their statuses not looked at: what a loop of
// bios_print_byte calls does, in one call.
void bios_print_bytes(const std::uint8_t* bytes, std::size_t count);

// INT 21h AX=4407h on handle 4: AL as returned (FFh ready), or 0 on an error return.
std::uint8_t dos_output_status(int handle);

// The word at 0040:0008, the base port of LPT1 (0 when there is none).
std::uint16_t bios_lpt1_base();

// Direct port I/O.
std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);

// Pause for a number of milliseconds.
void pause_ms(unsigned milliseconds);

// End the program with an exit status. Never returns.
[[noreturn]] void end_program(int status);

}  // namespace platform
