// SPDX-License-Identifier: MIT
// Terminal input bytes to PC keys: every sequence a terminal sends for one key press becomes one
// BIOS key code (scan code high byte, character low byte) or is dropped whole. A state machine
// that resumes across reads; it must not assume a whole sequence arrives in one read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace terminal {

struct DecodedKey {
    enum Kind : std::uint8_t {
        Bios,       // `code` is the BIOS key code
        Interrupt,  // Ctrl+C: stop as SIGINT does
        Quit,       // Ctrl+\: stop as SIGQUIT does
        Suspend,    // Ctrl+Z: refused, a printer exchange cannot be suspended
    };
    Kind kind;
    std::uint16_t code = 0;
    bool operator==(const DecodedKey&) const = default;
};

class KeyDecoder {
  public:
    // A lone Esc is the Esc key once this long has passed without the rest of a sequence; the
    // rest of a sequence split over two reads arrives well within it, even over ssh.
    static constexpr std::uint64_t ESCAPE_TIMEOUT_MS = 100;
    // The rest of a control sequence begun with ESC [ is waited for this long.
    static constexpr std::uint64_t CSI_TIMEOUT_MS = 1000;
    // A control sequence longer than this is noise, dropped whole.
    static constexpr std::size_t MAX_SEQUENCE = 64;
    // A bracketed paste is dropped whole, however long and however slowly it comes: from its
    // start mark to its end mark. Only silence ends it otherwise: no byte for this long after
    // the last one (its end mark was lost), and keys count again.
    static constexpr std::uint64_t PASTE_SILENCE_MS = 10000;

    // A sequence the terminal's terminfo names, with its key code (0: dropped). Only sequences
    // that begin with ESC are kept; they take precedence over the built-in decoding.
    void add_sequence(std::string bytes, std::uint16_t code);

    // Bytes read at `now_ms`; decoded keys are appended to `out`.
    void feed(std::string_view bytes, std::uint64_t now_ms, std::vector<DecodedKey>& out);
    // Ends an incomplete sequence that has waited ESCAPE_TIMEOUT_MS: a lone ESC is the Esc key,
    // anything longer is dropped; and a paste that has been silent for PASTE_SILENCE_MS.
    void expire(std::uint64_t now_ms, std::vector<DecodedKey>& out);
    // Milliseconds until an incomplete sequence or a paste expires, or -1 when none is pending.
    int ms_until_expiry(std::uint64_t now_ms) const;

  private:
    enum class Step { NeedMore, Done };
    Step decode_one(bool timed_out, std::size_t& consumed, std::uint16_t& code,
                    DecodedKey::Kind& kind) const;
    Step decode_escape(std::string_view p, bool timed_out, std::size_t& consumed,
                       std::uint16_t& code) const;
    // How long the pending sequence waits for its rest.
    std::uint64_t timeout_ms() const;
    // Decodes what is pending; with `now_ms`, a sequence whose wait has run out is decided.
    void run(std::optional<std::uint64_t> now_ms, std::vector<DecodedKey>& out);

    std::string pending_;
    std::vector<std::uint64_t> arrived_ms_;  // when each pending byte came
    std::vector<std::uint64_t> read_of_;     // the read each pending byte came in
    std::uint64_t reads_ = 0;
    bool together_ = false;  // the first two pending bytes came in one read
    bool in_paste_ = false;
    std::uint64_t paste_last_ms_ = 0;  // when the paste's last byte came
    std::vector<std::pair<std::string, std::uint16_t>> terminfo_;
};

// The BIOS key code of a printable ASCII character or a control character, 0 for none.
std::uint16_t bios_code_of_byte(unsigned char byte);

}  // namespace terminal
