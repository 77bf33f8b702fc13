// SPDX-License-Identifier: MIT
#include "terminal/key_queue.h"

namespace terminal {

// Holds keys first in, first out; at MAX the newest is refused and counted.
bool KeyQueue::push(std::uint16_t key) {
    if (keys_.size() >= MAX) {
        ++dropped_;
        return false;
    }
    keys_.push_back(key);
    return true;
}

// A buffer already at `slots` takes nothing, and the keys keep waiting.
void KeyQueue::hand_over(std::deque<std::uint16_t>& buffer, std::size_t slots) {
    while (!keys_.empty() && buffer.size() < slots) {
        buffer.push_back(keys_.front());
        keys_.pop_front();
    }
}

}  // namespace terminal
