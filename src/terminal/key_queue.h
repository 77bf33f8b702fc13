// SPDX-License-Identifier: MIT
// The keys typed ahead of the program, and the notices of the status line: the terminal view's
// state that does not need a terminal, kept apart so that it can be tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "io/notice.h"

namespace terminal {

// Decoded keys the BIOS buffer has no room for yet, in order: a burst is not lost to the BIOS
// buffer's size while the program reads. A program that stops reading for MAX keys loses the
// rest, as a PC does (its BIOS beeps at a full buffer): those are counted, to be said.
class KeyQueue {
  public:
    static constexpr std::size_t MAX = 256;
    // False when the key was dropped: the queue was full.
    bool push(std::uint16_t key);
    // Moves keys into `buffer` while it holds fewer than `slots` (the BIOS buffer's 15).
    void hand_over(std::deque<std::uint16_t>& buffer, std::size_t slots);
    // The program flushed the keyboard: the keys waiting here go too.
    void clear() { keys_.clear(); }
    bool empty() const { return keys_.empty(); }
    bool holds(std::uint16_t key) const {
        for (std::uint16_t k : keys_)
            if (k == key) return true;
        return false;
    }
    std::size_t size() const { return keys_.size(); }
    // Keys dropped since the last call.
    std::size_t take_dropped() {
        const std::size_t n = dropped_;
        dropped_ = 0;
        return n;
    }

  private:
    std::deque<std::uint16_t> keys_;
    std::size_t dropped_ = 0;
};

// The status line's place for a notice: one at a time, a passing one for DURATION_MS (or until
// the next notice), a lasting one until the next. News (a page written) never cuts a notice
// short: it waits for the one on the line to have its time, then has its own.
class NoticeSlot {
  public:
    static constexpr std::uint64_t DURATION_MS = 5000;
    void set(io::Notice notice, bool lasting, std::uint64_t now_ms) {
        notice_ = std::move(notice);
        until_ms_ = lasting ? 0 : now_ms + DURATION_MS;
    }
    // Passing news: on the line now where it is free, else after what is on it (the latest news
    // of a kind replaces what of it waits).
    void news(io::Notice notice, std::uint64_t now_ms) {
        if (at(now_ms).empty())
            set(std::move(notice), false, now_ms);
        else
            waiting_ = std::move(notice);
    }
    // The notice at `now_ms`; a passing one gone once it has had its time, and the news waiting
    // behind it then on the line for its own.
    const io::Notice& at(std::uint64_t now_ms) {
        if (!notice_.empty() && until_ms_ != 0 && now_ms >= until_ms_) {
            notice_ = std::exchange(waiting_, {});
            until_ms_ = now_ms + DURATION_MS;
        } else if (notice_.empty() && !waiting_.empty()) {
            set(std::exchange(waiting_, {}), false, now_ms);
        }
        return notice_;
    }

  private:
    io::Notice notice_;
    io::Notice waiting_;
    std::uint64_t until_ms_ = 0;  // 0: lasting
};

}  // namespace terminal
