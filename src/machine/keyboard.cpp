// SPDX-License-Identifier: MIT
#include "machine/keyboard.h"

#include "machine/clock.h"

namespace machine {

void ScriptedKeys::type(std::uint16_t key) {
    script_.push_back(key);
}

void ScriptedKeys::type(const std::vector<std::uint16_t>& keys) {
    for (auto k : keys) type(k);
}

// Keeps timed_ sorted by time, which poll relies on when it looks only at the front. Keys with
// equal times stay in the order they were added.
void ScriptedKeys::type_at(std::uint64_t time_us, std::uint16_t key) {
    auto it = timed_.begin();
    while (it != timed_.end() && it->time_us <= time_us) ++it;
    timed_.insert(it, Timed{time_us, key});
}

// Keys whose time has come are delivered on every poll, but a scripted key is handed out only when
// the program waits with an empty buffer, one per wait.
void ScriptedKeys::poll(std::deque<std::uint16_t>& buffer, bool waiting) {
    while (!timed_.empty() && timed_.front().time_us <= clock_.now_us()) {
        buffer.push_back(timed_.front().key);
        timed_.pop_front();
    }
    if (!waiting || !buffer.empty()) return;
    if (!script_.empty()) {
        buffer.push_back(script_.front());
        script_.pop_front();
        return;
    }
    if (!timed_.empty()) {
        // Nothing else happens until the next typed key: the idle time passes.
        clock_.advance_to(timed_.front().time_us);
        buffer.push_back(timed_.front().key);
        timed_.pop_front();
        return;
    }
    // With no key left the wait could never end, so it is broken by an exception instead of
    // looping forever.
    throw KeyScriptExhausted{};
}

}  // namespace machine
