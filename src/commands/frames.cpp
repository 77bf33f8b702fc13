// SPDX-License-Identifier: MIT
// ESC "|" frames. Layout: 1B 7C, length (high byte first, counting from offset 5), 00, command
// code, its ones' complement, sub-code, then the parameters that the operation appends.
#include "commands/frames.h"

#include <cstdio>

#include "link/port.h"
#include "link/reply.h"
#include "platform/platform.h"

namespace vudovo {

const FrameTemplate FRAME_BID_WRITE = {0x1B, 0x7C, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00};
const FrameTemplate FRAME_PRINT_EEPROM_DATA = {0x1B, 0x7C, 0x00, 0x04, 0x00, 0x02, 0xFD, 0x01};
const FrameTemplate FRAME_WRITE_EEPROM_DATA = {0x1B, 0x7C, 0x00, 0x05, 0x00, 0x03, 0xFC, 0x81};
const FrameTemplate FRAME_CR_MOTOR_DRIVE = {0x1B, 0x7C, 0x00, 0x06, 0x00, 0x06, 0xF9, 0x03};
// Its length field reads 7 while six bytes follow from offset 5.
const FrameTemplate FRAME_PF_MOTOR_DRIVE = {0x1B, 0x7C, 0x00, 0x07, 0x00, 0x07, 0xF8, 0x83};
const FrameTemplate FRAME_WASTING_TIME = {0x1B, 0x7C, 0x00, 0x04, 0x00, 0x08, 0xF7, 0x04};
const FrameTemplate FRAME_REPLY_EEPROM_DATA = {0x1B, 0x7C, 0x00, 0x04, 0x00, 0x21, 0xDE, 0x11};
const FrameTemplate FRAME_INK_FLUSHING = {0x1B, 0x7C, 0x00, 0x05, 0x00, 0x22, 0xDD, 0x11};

std::int16_t cr_motor_params[4];
std::int16_t pf_motor_params[4];

namespace {

constexpr int EEPROM_REPLY_HIGH_DIGIT = 14;
constexpr int EEPROM_REPLY_LOW_DIGIT = 15;
constexpr int EEPROM_REPLY_SHOWN = 16;  // bytes of a reply shown when it gives no byte

std::int16_t sign_extend_byte(int value) {
    return static_cast<std::int8_t>(value & 0xFF);
}

void send_template(const FrameTemplate& frame) {
    send_block(frame, FRAME_TEMPLATE_LENGTH);
}

void motor_drive(const FrameTemplate& frame, std::int16_t* params, int p1, int p2, int p3) {
    params[0] = sign_extend_byte(p1);
    params[1] = static_cast<std::int16_t>(p2);
    params[2] = sign_extend_byte(p3);
    params[3] = MOTOR_PARAMS_END;
    send_template(frame);
    platform::pause_ms(100);
    for (int i = 0; params[i] != MOTOR_PARAMS_END; ++i) {
        send_byte(params[i]);
        platform::pause_ms(100);
    }
}

// Ends the program with the reply's first bytes on the screen.
[[noreturn]] void eeprom_reply_fail(const char* reply) {
    static char message[96];
    int n = std::snprintf(message, sizeof message, "\n EEPROM reply not understood:");
    for (int i = 0; i < EEPROM_REPLY_SHOWN && reply[i] != '\0' && reply[i] != REPLY_END; ++i) {
        n += std::snprintf(message + n, sizeof message - static_cast<std::size_t>(n), " %02X",
                           static_cast<unsigned char>(reply[i]));
    }
    std::snprintf(message + n, sizeof message - static_cast<std::size_t>(n), "\n");
    link_fail(LinkFailure::ReplyNotUnderstood, message);
}

}  // namespace

void eeprom_write(int address, int value) {
    send_template(FRAME_WRITE_EEPROM_DATA);
    send_byte(address & 0xFF);
    send_byte(value & 0xFF);
    platform::pause_ms(100);
}

void send_eeprom_read_request(int address) {
    int waited_ms = 0;
    while (printer_output_ready() != 0) {
        // The DOS status says only "not ready"; the BIOS status says why.
        printer_not_ready_step(waited_ms, platform::bios_printer_status());
    }
    send_template(FRAME_REPLY_EEPROM_DATA);
    send_byte(address & 0xFF);
}

int eeprom_reply_value(const char* reply) {
    // A reply that does not carry two hexadecimal digits at 14 and 15 gives no byte: a value
    // made of noise would be shown, or written back by the Bi-D screen.
    int length = 0;
    while (length <= EEPROM_REPLY_LOW_DIGIT && reply[length] != '\0' && reply[length] != REPLY_END)
        ++length;
    int high =
        length > EEPROM_REPLY_LOW_DIGIT ? hex_digit_value(reply[EEPROM_REPLY_HIGH_DIGIT]) : -1;
    int low = length > EEPROM_REPLY_LOW_DIGIT ? hex_digit_value(reply[EEPROM_REPLY_LOW_DIGIT]) : -1;
    if (high < 0 || low < 0) eeprom_reply_fail(reply);
    return sign_extend_byte(high * 16 + low);
}

int eeprom_read(int address) {
    send_eeprom_read_request(address);
    return eeprom_reply_value(fetch_reply());
}

unsigned long read_protect_counter() {
    // Each byte is masked, so one with its top bit set never counts as negative.
    unsigned long low = static_cast<unsigned long>(eeprom_read(EE_PROTECT_COUNTER) & 0xFF);
    unsigned long high = static_cast<unsigned long>(eeprom_read(EE_PROTECT_COUNTER + 1) & 0xFF);
    return static_cast<std::uint32_t>((high << 8) + low);
}

void bid_write(int mode, int value) {
    send_template(FRAME_BID_WRITE);
    send_byte(mode & 0xFF);
    send_byte(value & 0xFF);
    send_byte(value < 0 ? 0xFF : 0x00);
}

void cr_motor_drive(int p1, int p2, int p3) {
    motor_drive(FRAME_CR_MOTOR_DRIVE, cr_motor_params, p1, p2, p3);
}

void pf_motor_drive(int p1, int p2, int p3) {
    motor_drive(FRAME_PF_MOTOR_DRIVE, pf_motor_params, p1, p2, p3);
}

}  // namespace vudovo
