// SPDX-License-Identifier: MIT
// The command block. A remote command is two letters, a 16-bit parameter length (low byte
// first) and its parameters; the length field of "DA" reads 4 over three parameter bytes.
#include "commands/commands.h"

#include "link/port.h"
#include "link/reply.h"

namespace vudovo {

const std::uint8_t COMMAND_BLOCK[68] = {
    // ESC 01 "@TVX ID" CR LF: identification request
    0x1B,
    0x01,
    0x40,
    0x54,
    0x56,
    0x58,
    0x20,
    0x49,
    0x44,
    0x0D,
    0x0A,
    // ESC "(R", length 0008, 00 "REMOTE1": enter remote mode
    0x1B,
    0x28,
    0x52,
    0x08,
    0x00,
    0x00,
    0x52,
    0x45,
    0x4D,
    0x4F,
    0x54,
    0x45,
    0x31,
    // "LD", length 0000
    0x4C,
    0x44,
    0x00,
    0x00,
    // ESC 00 00 00: leave remote mode
    0x1B,
    0x00,
    0x00,
    0x00,
    // "DA", length 0004
    0x44,
    0x41,
    0x04,
    0x00,
    0x00,
    0x00,
    0x00,
    // "DT", length 0003
    0x44,
    0x54,
    0x03,
    0x00,
    0x00,
    0x00,
    0x00,
    // "DC", length 0002: head ID item
    0x44,
    0x43,
    0x02,
    0x00,
    0x00,
    0x00,
    // "CH", length 0002: head cleaning
    0x43,
    0x48,
    0x02,
    0x00,
    0x00,
    0x00,
    // "NC", length 0002: nozzle check
    0x4E,
    0x43,
    0x02,
    0x00,
    0x00,
    0x00,
    // "SV", length 0000
    0x53,
    0x56,
    0x00,
    0x00,
};

const std::uint8_t* const CMD_ID_REQUEST = COMMAND_BLOCK;
const std::uint8_t* const CMD_REMOTE_ENTER = CMD_ID_REQUEST + CMD_ID_REQUEST_LENGTH;
const std::uint8_t* const CMD_LD = CMD_REMOTE_ENTER + CMD_REMOTE_ENTER_LENGTH;
const std::uint8_t* const CMD_REMOTE_EXIT = CMD_LD + CMD_LD_LENGTH;
const std::uint8_t* const CMD_DA = CMD_REMOTE_EXIT + CMD_REMOTE_EXIT_LENGTH;
const std::uint8_t* const CMD_DT = CMD_DA + CMD_DA_LENGTH;
const std::uint8_t* const CMD_DC = CMD_DT + CMD_DT_LENGTH;
const std::uint8_t* const CMD_CH = CMD_DC + CMD_DC_LENGTH;
const std::uint8_t* const CMD_NC = CMD_CH + CMD_CH_LENGTH;
const std::uint8_t* const CMD_SV = CMD_NC + CMD_NC_LENGTH;

static_assert(11 + 13 + 4 + 4 + 7 + 7 + 6 + 6 + 6 + 4 == sizeof COMMAND_BLOCK);

int send_initialize() {
    return stream_printf(printer_stream, CMD_INITIALIZE);
}

void send_remote_enter() {
    send_block(CMD_REMOTE_ENTER, CMD_REMOTE_ENTER_LENGTH);
    send_block(CMD_LD, CMD_LD_LENGTH);
}

void send_remote_exit() {
    send_block(CMD_REMOTE_EXIT, CMD_REMOTE_EXIT_LENGTH);
}

void send_identification_request() {
    send_block(CMD_ID_REQUEST, CMD_ID_REQUEST_LENGTH);
}

const char* query_model_name() {
    send_identification_request();
    fetch_reply();
    return model_name_of_reply();
}

}  // namespace vudovo
