// The printer's replies read the port's own way, for the host's command-line operations: the
// kernel's IEEE 1284 nibble mode on a parallel port, bulk IN on a USB printer, the kernel's order
// of events on the virtual printer. The requests stay the program's frames.
#pragma once

#include <string>

namespace ports {

class ReplyChannel {
  public:
    virtual ~ReplyChannel() = default;
    // One reverse-channel exchange: the bytes the printer has ready, up to and with the end
    // mark 0Ch; empty when it has nothing to say.
    virtual std::string read_reply() = 0;
};

}  // namespace ports
