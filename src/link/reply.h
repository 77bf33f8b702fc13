// SPDX-License-Identifier: MIT
// Whole replies over the reverse channel, status replies skipped; the model name of an
// identification reply.
#pragma once

namespace vudovo {

constexpr int REPLY_BUFFER_SIZE = 150;
constexpr char REPLY_END = 0x0C;
constexpr const char* STATUS_REPLY_PREFIX = "@BDC ST";

extern char reply_buffer[REPLY_BUFFER_SIZE];

const char* read_reply();
const char* fetch_reply();
int find_substring(const char* text, const char* pattern);
// The model name the identification reply in reply_buffer gives.
const char* model_name_of_reply();
// A reply read some other way, put into reply_buffer as read_reply would (the end mark kept,
// what does not fit dropped); returns reply_buffer.
const char* store_reply(const char* bytes, int count);
bool is_status_reply(const char* reply);
constexpr int MAX_STATUS_REPLIES_SKIPPED = 10;  // the 12th status reply in a row ends the program
// Value of one hexadecimal digit of a reply: "A"-"F" are 10..15, else (c - 30h) AND 0Fh.
// The value of a hexadecimal digit of either case, or -1 for any other character.
int hex_digit_value(char c);

}  // namespace vudovo
