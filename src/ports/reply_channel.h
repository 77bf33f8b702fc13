// SPDX-License-Identifier: MIT
// The printer's replies read the port's own way, for the host's command-line operations: the
// kernel's IEEE 1284 nibble mode on a parallel port, bulk IN on a USB printer, the kernel's order
// of events on the virtual printer. The requests stay the program's frames.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "ports/reply_splitter.h"

namespace ports {

// A port's reverse channel: one exchange at a time.
class ReplyChannel {
  public:
    virtual ~ReplyChannel() = default;
    // One reverse-channel exchange: the bytes the printer has ready, read on until an end mark
    // 0Ch or the end of its data; part of a reply, one, or several. Empty when it has nothing
    // to say. Never waits longer than the channel's own handshake time-outs.
    virtual std::string read_reply() = 0;
};

// The replies of any channel one at a time, by the end marks: the one reader of the replies of
// ppdev, USB and the virtual printer.
class ReplyReader {
  public:
    explicit ReplyReader(ReplyChannel& channel) : channel_(channel) {}
    // The next reply, from what an earlier exchange left or else from a new exchange: up to and
    // with its end mark, or what the exchange brought when it ended without one. Empty when the
    // printer has nothing to say now.
    std::string next();
    // Told of each reply handed out (the session's EEPROM watch and stop guard), and with an
    // empty one of each exchange that found the printer with nothing to say.
    void on_reply(std::function<void(const std::string&)> f) { on_reply_ = std::move(f); }

  private:
    ReplyChannel& channel_;
    ReplySplitter splitter_;
    std::function<void(const std::string&)> on_reply_;
};

}  // namespace ports
