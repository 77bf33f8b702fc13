// SPDX-License-Identifier: MIT
// Reply framing: bytes up to the end mark 0C, at most 12 replies per fetch, the model name of an
// identification reply. reply_buffer is never overrun: an over-long reply is read on to its end
// mark.
#include "link/reply.h"

#include <cstring>

#include "console/console.h"
#include "link/nibble.h"
#include "link/port.h"

namespace vudovo {

char reply_buffer[REPLY_BUFFER_SIZE];

namespace {

constexpr int STATUS_PREFIX_LENGTH = 7;
constexpr int LAST_TEXT_POSITION = REPLY_BUFFER_SIZE - 2;  // room for the end mark and NUL
constexpr int KEY_LENGTH = 4;
constexpr const char* UNKNOWN_MODEL_NAME = "unknown";

// A field key at the very start of the reply is not found by find_substring.
bool starts_with_key(const char* text) {
    return std::strncmp(text, "DES:", KEY_LENGTH) == 0 ||
           std::strncmp(text, "MDL:", KEY_LENGTH) == 0;
}

}  // namespace

const char* read_reply() {
    int i = 0;
    for (;;) {
        int b = read_reply_byte();
        if (i < LAST_TEXT_POSITION || b == REPLY_END) {
            reply_buffer[i] = static_cast<char>(b);
        }
        if (b == REPLY_END) {
            reply_buffer[i + 1] = '\0';
            break;
        }
        // Bytes past the buffer are read and dropped, so the handshake stays in step.
        if (i < LAST_TEXT_POSITION) ++i;
    }
    return reply_buffer;
}

const char* fetch_reply() {
    int attempt = 0;
    for (;;) {
        negotiate_nibble_mode();
        read_reply();
        terminate_nibble_mode();
        if (std::strncmp(reply_buffer, STATUS_REPLY_PREFIX, STATUS_PREFIX_LENGTH) != 0) {
            return reply_buffer;
        }
        if (attempt > MAX_STATUS_REPLIES_SKIPPED)
            link_fail(LinkFailure::StatusReplies, "comunication ERROR\n\n");
        ++attempt;
    }
}

int find_substring(const char* text, const char* pattern) {
    const std::size_t pattern_length = std::strlen(pattern);
    if (pattern_length < 2) return 0;
    if (std::strlen(text) < pattern_length) return 0;
    for (int i = 0; text[i] != '\0'; ++i) {
        if (std::strncmp(text + i, pattern, pattern_length) == 0) return i;
    }
    return 0;
}

const char* model_name_of_reply() {
    const char* reply = reply_buffer;
    int p = find_substring(reply, "DES:");
    if (p == 0) p = find_substring(reply, "MDL:");
    if (p == 0 && !starts_with_key(reply)) return UNKNOWN_MODEL_NAME;
    char* value = reply_buffer + p + KEY_LENGTH;
    for (char* c = value; *c != '\0'; ++c) {
        if (*c == ';') {
            *c = '\0';
            break;
        }
        // The printer's text must not reach the console driver as control bytes.
        if (static_cast<unsigned char>(*c) < 0x20) *c = '?';
    }
    return value;
}

const char* store_reply(const char* bytes, int count) {
    int i = 0;
    for (int k = 0; k < count; ++k) {
        const char b = bytes[k];
        if (i < LAST_TEXT_POSITION || b == REPLY_END) reply_buffer[i] = b;
        if (b == REPLY_END) {
            reply_buffer[i + 1] = '\0';
            return reply_buffer;
        }
        if (i < LAST_TEXT_POSITION) ++i;
    }
    reply_buffer[i] = '\0';
    return reply_buffer;
}

bool is_status_reply(const char* reply) {
    return std::strncmp(reply, STATUS_REPLY_PREFIX, STATUS_PREFIX_LENGTH) == 0;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace vudovo
