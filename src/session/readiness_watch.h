// SPDX-License-Identifier: MIT
// What a readiness wait waits for, said on the status line once it has lasted a second: why
// the printer does not take bytes (from the BIOS status the program reads) and what Esc does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/notice.h"
#include "io/reason.h"

namespace session {

class ReadinessWatch {
  public:
    // Below this a wait is the printer's handshake, not worth a word.
    static constexpr std::uint64_t SAY_AFTER_US = 1'000'000;

    // A BIOS status read at `now_us`. Returns the status line text, empty while there is
    // nothing to say (ready, or not ready for less than a second). A printer that takes bytes
    // but reports an error or no paper is said at once: what it is sent may be lost.
    std::string observe(std::uint8_t bios_status, std::uint64_t now_us);
    // The program is inside a BIOS print call at `now_us` (a byte the printer has not taken),
    // `lost` bytes lost to the BIOS time-out so far, `bios_status` what the port's wait last
    // read where it tells. Returns the status line's notice, with its shorter forms, once the
    // printer has not taken bytes for a second, or a byte was lost.
    io::Notice observe_print(std::uint64_t now_us, std::size_t lost,
                             std::optional<std::uint8_t> bios_status = std::nullopt);
    // The printer's state as the BIOS status bits give it: out of paper; off line (not selected
    // and busy or in error); deselected (not selected, neither); in error; busy.
    static const char* state_of(std::uint8_t bios_status);
    // The same as a failure's reason, for a wait given up in it.
    static io::Reason reason_of(std::uint8_t bios_status);
    // How long the printer has been not ready at `now_us`, as the last observe() saw it.
    std::uint64_t waited_us(std::uint64_t now_us) const {
        return since_us_ == NOT_WAITING || now_us < since_us_ ? 0 : now_us - since_us_;
    }
    // The printer took a byte: whatever wait there was is over.
    void ready() {
        since_us_ = NOT_WAITING;
        print_since_us_ = NOT_WAITING;
    }

  private:
    static constexpr std::uint64_t NOT_WAITING = ~0ull;
    std::uint64_t since_us_ = NOT_WAITING;
    std::uint64_t print_since_us_ = NOT_WAITING;
};

}  // namespace session
