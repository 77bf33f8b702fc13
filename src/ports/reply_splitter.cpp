// SPDX-License-Identifier: MIT
#include "ports/reply_splitter.h"

#include "ports/reply_channel.h"

namespace ports {

bool ReplySplitter::next(std::string& reply, bool exchange_over) {
    const std::size_t end = buffer_.find(END_MARK);
    std::size_t length = 0;
    // The end mark counts only at index 0 to 4095, so a reply never exceeds MAX_REPLY with its
    // mark; a mark further on waits while 4096 bytes go out first.
    if (end != std::string::npos && end < MAX_REPLY)
        length = end + 1;
    else if (buffer_.size() >= MAX_REPLY)
        length = MAX_REPLY;
    else if (exchange_over)
        length = buffer_.size();
    if (length == 0) return false;
    reply.assign(buffer_, 0, length);
    buffer_.erase(0, length);
    return true;
}

std::string ReplyReader::next() {
    std::string reply;
    if (!splitter_.next(reply, false)) {
        splitter_.feed(channel_.read_reply());
        // False here leaves reply empty, which the callback and the caller read as nothing to say.
        splitter_.next(reply, true);
    }
    if (on_reply_) on_reply_(reply);
    return reply;
}

}  // namespace ports
