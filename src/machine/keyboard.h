// SPDX-License-Identifier: MIT
// Keystrokes: the BIOS keyboard buffer and what fills it. In tests a script fills it one key at
// a time as the program waits for a key; in the terminal, the real keyboard.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace machine {

class VirtualClock;

// The PC BIOS keyboard buffer holds 15 keystrokes; a key typed when it is full is lost.
constexpr std::size_t BIOS_KEY_BUFFER_SLOTS = 15;

class KeySource {
  public:
    virtual ~KeySource() = default;
    // Puts what has arrived into the buffer. `waiting` is true when the program is idle-waiting
    // for a key, so the source may block (terminal) or hand out its next scripted key.
    virtual void poll(std::deque<std::uint16_t>& buffer, bool waiting) = 0;
    // The program flushes the keyboard: keys the source still holds go too.
    virtual void flush() {}
};

// Thrown when the program waits for a key that the script does not have.
struct KeyScriptExhausted {};

class ScriptedKeys final : public KeySource {
  public:
    explicit ScriptedKeys(VirtualClock& clock) : clock_(clock) {}
    // A key typed when the program next waits for one.
    void type(std::uint16_t key);
    void type(const std::vector<std::uint16_t>& keys);
    // A key typed ahead at a virtual time, whether or not the program waits.
    void type_at(std::uint64_t time_us, std::uint16_t key);
    bool exhausted() const { return script_.empty() && timed_.empty(); }
    void poll(std::deque<std::uint16_t>& buffer, bool waiting) override;

  private:
    struct Timed {
        std::uint64_t time_us;
        std::uint16_t key;
    };
    VirtualClock& clock_;
    std::deque<std::uint16_t> script_;
    std::deque<Timed> timed_;
};

}  // namespace machine
