// SPDX-License-Identifier: MIT
// The platform calls, each handed to the current machine.
#include "machine/machine.h"
#include "platform/platform.h"

namespace platform {

using machine::Machine;

// Hands each free function of the platform namespace to the machine that is current at the moment
// of the call. The machine is looked up anew every time, so nothing is kept here and a change of
// machine takes effect with the next call. Cursor moves and the cursor row go straight to its text
// screen, colours and direct writes to its console driver, and the rest to the Machine method of
// the same name.
int dos_write(int handle, const void* bytes, std::size_t count) {
    return Machine::current().dos_write(handle, bytes, count);
}
// A position outside the 80x25 screen is ignored by move_cursor: column 0 leaves the cursor where
// it was.
void console_goto(int column, int row) {
    Machine::current().screen().move_cursor(column, row);
}
int console_row() {
    return Machine::current().screen().cursor_row();
}
void console_set_text_colour(int colour) {
    Machine::current().console().set_direct_text_colour(colour);
}
void console_set_background_colour(int colour) {
    Machine::current().console().set_direct_background(colour);
}
void console_write_direct(const char* text) {
    Machine::current().console().write_direct(text);
}
bool bios_key_waiting() {
    return Machine::current().bios_key_waiting();
}
std::uint16_t bios_key_read() {
    return Machine::current().bios_key_read();
}
std::uint8_t dos_input_status() {
    return Machine::current().dos_input_status();
}
void dos_flush_input() {
    Machine::current().dos_flush_input();
}
std::uint8_t bios_print_byte(std::uint8_t byte) {
    return Machine::current().bios_print_byte(byte);
}
void bios_print_bytes(const std::uint8_t* bytes, std::size_t count) {
    Machine::current().bios_print_bytes(bytes, count);
}
std::uint8_t bios_printer_status() {
    return Machine::current().bios_printer_status();
}
std::uint8_t dos_output_status(int handle) {
    return Machine::current().dos_output_status(handle);
}
std::uint16_t bios_lpt1_base() {
    return Machine::current().bios_lpt1_base();
}
std::uint8_t port_in(std::uint16_t port) {
    return Machine::current().port_in(port);
}
void port_out(std::uint16_t port, std::uint8_t value) {
    Machine::current().port_out(port, value);
}
void pause_ms(unsigned milliseconds) {
    Machine::current().pause_ms(milliseconds);
}
// Does not return: the Machine's method is noreturn and leaves by an exception.
void end_program(int status) {
    Machine::current().end_program(status);
}

}  // namespace platform
