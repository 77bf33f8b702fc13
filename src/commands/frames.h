// SPDX-License-Identifier: MIT
// ESC "|" service frames: the eight 8-byte templates, the EEPROM and mechanism operations, and
// the EEPROM addresses the program touches. Frames are sent outside remote mode.
#pragma once

#include <cstdint>

namespace vudovo {

constexpr int FRAME_TEMPLATE_LENGTH = 8;
using FrameTemplate = std::uint8_t[FRAME_TEMPLATE_LENGTH];

// In their stored order.
extern const FrameTemplate FRAME_BID_WRITE;
extern const FrameTemplate FRAME_PRINT_EEPROM_DATA;
extern const FrameTemplate FRAME_WRITE_EEPROM_DATA;
extern const FrameTemplate FRAME_CR_MOTOR_DRIVE;
extern const FrameTemplate FRAME_PF_MOTOR_DRIVE;
extern const FrameTemplate FRAME_WASTING_TIME;
extern const FrameTemplate FRAME_REPLY_EEPROM_DATA;
extern const FrameTemplate FRAME_INK_FLUSHING;

constexpr int EE_DESTINATION = 0x02;
constexpr int EE_MODEL_NUMBER_LENGTH = 0x03;
constexpr int EE_MODEL_NUMBER = 0x04;               // 4 bytes, 0x04..0x07
constexpr int EE_DESTINATION_CLEARED_FIRST = 0x08;  // 0x08..0x11 cleared on a change
constexpr int EE_DESTINATION_CLEARED_LAST = 0x11;
constexpr int EE_BID_ADJUSTMENT = 0x12;
constexpr int EE_DESTINATION_VARIANT = 0x19;
constexpr int EE_DESTINATION_CHANGE_1B = 0x1B;
constexpr int EE_DESTINATION_CHANGED = 0x1D;
constexpr int EE_INK_CHARGE_FLAG = 0x26;     // 0x26, 0x27
constexpr int EE_INK_COUNTER = 0x28;         // 0x28, 0x29
constexpr int EE_PROTECT_COUNTER = 0x2C;     // low 0x2C, high 0x2D
constexpr int EE_PROTECTION_COUNTER = 0x2E;  // 0x2E, 0x2F
constexpr int EE_DESTINATION_CHANGE_6C = 0x6C;

constexpr int MOTOR_PARAMS_END = 255;
extern std::int16_t cr_motor_params[4];
extern std::int16_t pf_motor_params[4];

void eeprom_write(int address, int value);
int eeprom_read(int address);  // the byte, sign-extended
// eeprom_read's halves: the request frame (after the printer is ready), and the byte its reply
// gives (the link ends on a reply without two hexadecimal digits at 14 and 15).
void send_eeprom_read_request(int address);
int eeprom_reply_value(const char* reply);
void bid_write(int mode, int value);
// The protect counter from its two bytes, low byte read first, each masked to 0..255.
unsigned long read_protect_counter();
void cr_motor_drive(int p1, int p2, int p3);
void pf_motor_drive(int p1, int p2, int p3);

}  // namespace vudovo
