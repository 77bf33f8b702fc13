// SPDX-License-Identifier: MIT
// The fixed command sequences every unit that talks to the printer shares.
#pragma once

#include <cstdint>

namespace vudovo {

// The command block: ten sequences stored one after another, 68 bytes in all.
extern const std::uint8_t COMMAND_BLOCK[68];

constexpr std::uint16_t CMD_ID_REQUEST_LENGTH = 11;
constexpr std::uint16_t CMD_REMOTE_ENTER_LENGTH = 13;
constexpr std::uint16_t CMD_LD_LENGTH = 4;
constexpr std::uint16_t CMD_REMOTE_EXIT_LENGTH = 4;
constexpr std::uint16_t CMD_DA_LENGTH = 7;
constexpr std::uint16_t CMD_DT_LENGTH = 7;
constexpr std::uint16_t CMD_DC_LENGTH = 6;
constexpr std::uint16_t CMD_CH_LENGTH = 6;
constexpr std::uint16_t CMD_NC_LENGTH = 6;
constexpr std::uint16_t CMD_SV_LENGTH = 4;

extern const std::uint8_t* const CMD_ID_REQUEST;
extern const std::uint8_t* const CMD_REMOTE_ENTER;
extern const std::uint8_t* const CMD_LD;
extern const std::uint8_t* const CMD_REMOTE_EXIT;
extern const std::uint8_t* const CMD_DA;
extern const std::uint8_t* const CMD_DT;
extern const std::uint8_t* const CMD_DC;
extern const std::uint8_t* const CMD_CH;
extern const std::uint8_t* const CMD_NC;
extern const std::uint8_t* const CMD_SV;

// ESC "@", printer initialise, written to printer_stream as a format text without conversions.
constexpr const char* CMD_INITIALIZE = "\x1b@";

// Writes CMD_INITIALIZE to printer_stream as one formatted write; returns the count written.
int send_initialize();

// One remote command in its bracket: CMD_REMOTE_ENTER, CMD_LD, the command, CMD_REMOTE_EXIT.
void send_remote_enter();
void send_remote_exit();

// The identification request, and the whole query: the request, its reply fetched, the model
// name it gives (see model_name_of_reply).
void send_identification_request();
const char* query_model_name();

}  // namespace vudovo
