// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.h"

#include <algorithm>

namespace terminal {

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr std::uint16_t DROPPED = 0;

// INT 16h function 00h codes of the keys that have no character.
constexpr std::uint16_t PC_HOME = 0x4700, PC_UP = 0x4800, PC_PGUP = 0x4900, PC_LEFT = 0x4B00,
                        PC_RIGHT = 0x4D00, PC_END = 0x4F00, PC_DOWN = 0x5000, PC_PGDN = 0x5100,
                        PC_INSERT = 0x5200, PC_DELETE = 0x5300, PC_F1 = 0x3B00, PC_ENTER = 0x1C0D,
                        PC_ESC = 0x011B;

// The keypad with NumLock on, as a PC gives it: the digit or sign with the key's scan code.
// Index: the final byte of the terminal's application-keypad sequence ESC O j..y.
std::uint16_t application_keypad(unsigned char final) {
    switch (final) {
        case 'M':
            return PC_ENTER;  // keypad Enter: 1C0Dh through function 00h
        case 'j':
            return 0x372A;  // *
        case 'k':
            return 0x4E2B;  // +
        case 'm':
            return 0x4A2D;  // -
        case 'n':
            return 0x532E;  // .
        case 'o':
            return 0x352F;  // /
        case 'p':
            return 0x5230;
        case 'q':
            return 0x4F31;
        case 'r':
            return 0x5032;
        case 's':
            return 0x5133;
        case 't':
            return 0x4B34;
        case 'u':
            return 0x4C35;
        case 'v':
            return 0x4D36;
        case 'w':
            return 0x4737;
        case 'x':
            return 0x4838;
        case 'y':
            return 0x4939;
        default:
            return DROPPED;
    }
}

// Cursor and editing keys by the final byte of CSI or SS3 without modifiers.
std::uint16_t cursor_key(unsigned char final) {
    switch (final) {
        case 'A':
            return PC_UP;
        case 'B':
            return PC_DOWN;
        case 'C':
            return PC_RIGHT;
        case 'D':
            return PC_LEFT;
        case 'H':
            return PC_HOME;
        case 'F':
            return PC_END;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return static_cast<std::uint16_t>(PC_F1 + ((final - 'P') << 8));
        default:
            return DROPPED;  // E, G: keypad 5 without NumLock, which function 00h does not give
    }
}

// CSI n ~ : the editing keys and function keys of the VT220 layout.
std::uint16_t tilde_key(int n) {
    switch (n) {
        case 1:
        case 7:
            return PC_HOME;
        case 2:
            return PC_INSERT;
        case 3:
            return PC_DELETE;
        case 4:
        case 8:
            return PC_END;
        case 5:
            return PC_PGUP;
        case 6:
            return PC_PGDN;
        default:
            break;
    }
    // F1-F5 are 11-15, F6-F10 are 17-21; F11 and F12 have no code through function 00h.
    if (n >= 11 && n <= 15) return static_cast<std::uint16_t>(PC_F1 + ((n - 11) << 8));
    if (n >= 17 && n <= 21) return static_cast<std::uint16_t>(PC_F1 + ((n - 12) << 8));
    return DROPPED;
}

constexpr int PASTE_START = 200;
constexpr int PASTE_END = 201;
constexpr std::uint16_t PASTE_START_MARK = 0xFFFE;  // internal: never reaches the program
constexpr std::uint16_t PASTE_END_MARK = 0xFFFF;

// Scan codes of the US keyboard for the printable ASCII characters.
std::uint8_t scan_code_of(int ch) {
    static constexpr const char* ROWS[] = {
        "1234567890-=",  // 02..0D
        "qwertyuiop[]",  // 10..1B
        "asdfghjkl;'`",  // 1E..29
        "\\zxcvbnm,./",  // 2B..35
    };
    static constexpr const char* SHIFTED[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                              "|ZXCVBNM<>?"};
    static constexpr std::uint8_t FIRST[] = {0x02, 0x10, 0x1E, 0x2B};
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; ROWS[r][i] != '\0'; ++i) {
            if (ROWS[r][i] == ch || SHIFTED[r][i] == ch)
                return static_cast<std::uint8_t>(FIRST[r] + i);
        }
    }
    return 0;
}

// Length of a UTF-8 sequence from its first byte; 1 for a stray continuation byte.
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::uint16_t bios_code_of_byte(unsigned char b) {
    switch (b) {
        case '\r':
            return PC_ENTER;
        case '\n':
            return 0x240A;  // Ctrl+J
        case '\t':
            return 0x0F09;
        case ' ':
            return 0x3920;
        case 0x08:
        case 0x7F:
            return 0x0E08;  // Backspace
        case ESC:
            return PC_ESC;
        default:
            break;
    }
    if (b >= 1 && b <= 26) {
        // Ctrl+letter: the letter's scan code, the control character.
        return static_cast<std::uint16_t>((scan_code_of('a' + b - 1) << 8) | b);
    }
    if (b > ' ' && b < 0x7F) {
        std::uint8_t scan = scan_code_of(b);
        if (scan != 0) return static_cast<std::uint16_t>((scan << 8) | b);
    }
    return DROPPED;
}

void KeyDecoder::add_sequence(std::string bytes, std::uint16_t code) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != ESC) return;
    for (auto& entry : terminfo_) {
        if (entry.first == bytes) return;  // the first name for a sequence wins
    }
    terminfo_.emplace_back(std::move(bytes), code);
}

KeyDecoder::Step KeyDecoder::decode_escape(std::string_view p, bool timed_out,
                                           std::size_t& consumed, std::uint16_t& code) const {
    // The terminal's own names first: the longest that matches, unless a longer one may still.
    std::size_t best = 0;
    bool longer_possible = false;
    for (const auto& [bytes, key] : terminfo_) {
        if (p.size() >= bytes.size() && p.compare(0, bytes.size(), bytes) == 0) {
            if (bytes.size() > best) {
                best = bytes.size();
                code = key;
            }
        } else if (bytes.size() > p.size() && bytes.compare(0, p.size(), p) == 0) {
            longer_possible = true;
        }
    }
    if (longer_possible && !timed_out) return Step::NeedMore;
    if (best > 0) {
        consumed = best;
        return Step::Done;
    }

    if (p.size() == 1) {
        if (!timed_out) return Step::NeedMore;
        consumed = 1;
        code = PC_ESC;  // the Esc key alone
        return Step::Done;
    }
    const unsigned char second = static_cast<unsigned char>(p[1]);
    if (second == ESC) {
        // Every ESC starts a sequence of its own: the first is the Esc key, the second begins
        // what follows. Only ESC ESC alone (Alt+Esc, in one read) is dropped, as Alt with any
        // key is.
        if (p.size() == 2 && together_) {
            if (!timed_out) return Step::NeedMore;
            consumed = 2;
            code = DROPPED;
            return Step::Done;
        }
        consumed = 1;
        code = PC_ESC;
        return Step::Done;
    }
    if (second == 'O') {
        // SS3: application cursor keys, the application keypad, F1-F4; digits are modifiers.
        std::size_t i = 2;
        while (i < p.size() && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) ++i;
        if (i >= p.size()) {
            if (!timed_out && p.size() < MAX_SEQUENCE) return Step::NeedMore;
            consumed = p.size();  // Alt+O, or a sequence cut short
            code = DROPPED;
            return Step::Done;
        }
        const unsigned char final = static_cast<unsigned char>(p[i]);
        consumed = i + 1;
        const bool modified = i > 2;
        code = modified ? DROPPED : cursor_key(final);
        if (!modified && code == DROPPED) code = application_keypad(final);
        return Step::Done;
    }
    if (second == '[') {
        // CSI: parameters 30-3F, intermediates 20-2F, one final byte 40-7E.
        if (p.size() >= 3 && p[2] == '[') {
            // The Linux console's F1-F5: ESC [ [ A..E.
            if (p.size() < 4) {
                if (!timed_out) return Step::NeedMore;
                consumed = p.size();
                code = DROPPED;
                return Step::Done;
            }
            consumed = 4;
            code = (p[3] >= 'A' && p[3] <= 'E')
                       ? static_cast<std::uint16_t>(PC_F1 + ((p[3] - 'A') << 8))
                       : DROPPED;
            return Step::Done;
        }
        if (p.size() >= 3 && p[2] == 'M') {
            // X10 mouse report: three bytes of button and position follow.
            if (p.size() < 6) {
                if (!timed_out) return Step::NeedMore;
                consumed = p.size();
            } else {
                consumed = 6;
            }
            code = DROPPED;
            return Step::Done;
        }
        std::size_t i = 2;
        while (i < p.size() && static_cast<unsigned char>(p[i]) >= 0x20 &&
               static_cast<unsigned char>(p[i]) <= 0x3F)
            ++i;
        if (i >= p.size()) {
            if (!timed_out && p.size() < MAX_SEQUENCE) return Step::NeedMore;
            consumed = p.size();
            code = DROPPED;
            return Step::Done;
        }
        const unsigned char final = static_cast<unsigned char>(p[i]);
        consumed = i + 1;
        code = DROPPED;
        if (final < 0x40 || final > 0x7E) {
            consumed = i;  // not a CSI after all: drop what came, decode the rest anew
            return Step::Done;
        }
        const std::string_view params = p.substr(2, i - 2);
        const bool plain = params.empty() || params == "1";
        if (final == '~') {
            int n = 0;
            bool digits_only = !params.empty();
            for (char c : params) {
                if (c < '0' || c > '9') {
                    digits_only = false;
                    break;
                }
                n = std::min(n * 10 + (c - '0'), 10000);
            }
            if (digits_only) {
                if (n == PASTE_START)
                    code = PASTE_START_MARK;
                else if (n == PASTE_END)
                    code = PASTE_END_MARK;
                else
                    code = tilde_key(n);
            }
        } else if (plain) {
            code = cursor_key(final);  // focus reports (I, O), SGR mouse (<...M) and the rest drop
        }
        return Step::Done;
    }
    // ESC and one more character: Alt with a key (Alt+letter, Alt+Enter), dropped whole. A
    // character of several UTF-8 bytes is dropped by the next step.
    consumed = second >= 0x80 ? 1 : 2;
    code = DROPPED;
    return Step::Done;
}

KeyDecoder::Step KeyDecoder::decode_one(bool timed_out, std::size_t& consumed, std::uint16_t& code,
                                        DecodedKey::Kind& kind) const {
    kind = DecodedKey::Bios;
    const unsigned char first = static_cast<unsigned char>(pending_[0]);
    if (first == ESC) return decode_escape(pending_, timed_out, consumed, code);
    if (first >= 0x80) {
        // A character outside ASCII: no key of the US keyboard gives it. Only its continuation
        // bytes go with it: a stray lead byte (Latin-1 text, a cut character) never takes the
        // ESC or the key that follows.
        const std::size_t n = utf8_length(first);
        std::size_t taken = 1;
        while (taken < n && taken < pending_.size() &&
               (static_cast<unsigned char>(pending_[taken]) & 0xC0) == 0x80)
            ++taken;
        if (taken < n && taken == pending_.size() && !timed_out) return Step::NeedMore;
        consumed = taken;
        code = DROPPED;
        return Step::Done;
    }
    consumed = 1;
    code = DROPPED;
    switch (first) {
        case 0x03:
            kind = DecodedKey::Interrupt;
            break;
        case 0x1C:
            kind = DecodedKey::Quit;
            break;
        case 0x1A:
            kind = DecodedKey::Suspend;
            break;
        default:
            code = bios_code_of_byte(first);
            break;
    }
    return Step::Done;
}

std::uint64_t KeyDecoder::timeout_ms() const {
    // A control sequence begun (ESC [) is no key a person presses alone: its rest may come
    // late (a paste's start mark split over reads on a slow link) without its bytes becoming
    // keys.
    return pending_.size() >= 2 && pending_[0] == '\x1b' && pending_[1] == '[' ? CSI_TIMEOUT_MS
                                                                               : ESCAPE_TIMEOUT_MS;
}

void KeyDecoder::run(std::optional<std::uint64_t> now_ms, std::vector<DecodedKey>& out) {
    while (!pending_.empty()) {
        // Only a sequence whose own first byte has waited the time-out is decided as cut short.
        const bool timed_out = now_ms && *now_ms >= arrived_ms_.front() + timeout_ms();
        // Whether the first two pending bytes came in one read (Alt+Esc sends ESC ESC so).
        together_ = read_of_.size() >= 2 && read_of_[0] == read_of_[1];
        std::size_t consumed = 0;
        std::uint16_t code = DROPPED;
        DecodedKey::Kind kind = DecodedKey::Bios;
        if (decode_one(timed_out, consumed, code, kind) == Step::NeedMore) return;
        const std::size_t n = std::min(std::max<std::size_t>(consumed, 1), pending_.size());
        const std::uint64_t step_time_ms = arrived_ms_.front();
        pending_.erase(0, n);
        arrived_ms_.erase(arrived_ms_.begin(),
                          arrived_ms_.begin() + static_cast<std::ptrdiff_t>(n));
        read_of_.erase(read_of_.begin(), read_of_.begin() + static_cast<std::ptrdiff_t>(n));
        if (in_paste_) paste_last_ms_ = std::max(paste_last_ms_, step_time_ms);
        if (code == PASTE_START_MARK) {
            in_paste_ = true;
            paste_last_ms_ = step_time_ms;
            continue;
        }
        if (code == PASTE_END_MARK) {
            in_paste_ = false;
            continue;
        }
        // Pasted text is not typing; Ctrl+C and Ctrl+\ stop all the same.
        if (in_paste_ && kind != DecodedKey::Interrupt && kind != DecodedKey::Quit) continue;
        if (kind != DecodedKey::Bios) {
            out.push_back({kind, 0});
        } else if (code != DROPPED) {
            out.push_back({DecodedKey::Bios, code});
        }
    }
}

void KeyDecoder::feed(std::string_view bytes, std::uint64_t now_ms, std::vector<DecodedKey>& out) {
    // A paste is not silent while its bytes come, whether they are decoded yet or not.
    if (in_paste_ && !bytes.empty()) paste_last_ms_ = std::max(paste_last_ms_, now_ms);
    ++reads_;
    for (char c : bytes) {
        pending_ += c;
        arrived_ms_.push_back(now_ms);
        read_of_.push_back(reads_);
        run(std::nullopt, out);
    }
}

void KeyDecoder::expire(std::uint64_t now_ms, std::vector<DecodedKey>& out) {
    // Only the sequence that has waited expires; what follows it keeps its own wait.
    run(now_ms, out);
    // A paste whose end never came, silent since: what follows is typing again.
    if (in_paste_ && now_ms >= paste_last_ms_ + PASTE_SILENCE_MS) in_paste_ = false;
}

int KeyDecoder::ms_until_expiry(std::uint64_t now_ms) const {
    if (pending_.empty() && !in_paste_) return -1;
    const std::uint64_t due =
        pending_.empty() ? paste_last_ms_ + PASTE_SILENCE_MS : arrived_ms_.front() + timeout_ms();
    return now_ms >= due ? 0 : static_cast<int>(due - now_ms);
}

}  // namespace terminal
