// SPDX-License-Identifier: MIT
// Type-ahead: keys typed before a screen's keyboard flush are dropped; keys typed where no flush
// stands count. The keys here are typed all at once when a screen shows a text, as a quick typist
// presses them before the next screen is drawn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "service/service.h"
#include "virtual_pc.h"

namespace {

using test::VirtualPc;

// Types a group of keys at once when the program waits for a key on a screen that shows a text;
// with no group left, the run ends as a scripted one does.
class KeysOnScreen final : public machine::KeySource {
  public:
    struct Group {
        std::string shown;
        std::vector<std::uint16_t> keys;
    };
    explicit KeysOnScreen(std::vector<Group> groups) : groups_(std::move(groups)) {}
    void watch(const machine::TextScreen& screen) { screen_ = &screen; }
    void poll(std::deque<std::uint16_t>& buffer, bool waiting) override {
        if (!waiting) return;
        if (next_ < groups_.size() &&
            screen_->dump().find(groups_[next_].shown) != std::string::npos) {
            for (auto k : groups_[next_].keys) buffer.push_back(k);
            ++next_;
            return;
        }
        throw machine::KeyScriptExhausted{};
    }

  private:
    const machine::TextScreen* screen_ = nullptr;
    std::vector<Group> groups_;
    std::size_t next_ = 0;
};

struct TypingPc : VirtualPc {
    explicit TypingPc(std::vector<KeysOnScreen::Group> groups) : typed(std::move(groups)) {
        typed.watch(on.screen());
    }
    KeysOnScreen typed;
    machine::Machine on{clock, typed, &printer};  // the current machine from here on
};

// What the typed keys did: the text on the screen where the run stopped, and the EEPROM writes.
enum class Writes { None, Some, Destination };

struct TypeAheadCase {
    const char* what;
    std::function<void()> screen;
    std::vector<KeysOnScreen::Group> typed;
    const char* shown;  // on the screen at the end
    Writes writes;
};

TEST(TypeAhead, AFlushDropsWhatWasTypedBeforeItAndNoFlushKeepsIt) {
    using test::DOWN, test::ENTER, test::ESC;
    const TypeAheadCase cases[] = {
        {"the boot menu flushes the Esc typed while the destination is written",
         [] { VirtualPc::program_main(); },
         {{"Please select the model name.", {ENTER}}, {"Select the destination.", {ENTER, ESC}}},
         "Do you start the Service Program?",
         Writes::Destination},
        {"the model selection flushes a second Esc typed on the destination selection",
         [] { VirtualPc::program_main(); },
         {{"Please select the model name.", {ENTER}}, {"Select the destination.", {ESC, ESC}}},
         "Please select the model name.",
         Writes::None},
        {"the reset confirmation takes an Enter typed ahead: no flush stands before it",
         vudovo::reset_operation,
         {{"Type of Repair", {ENTER}},
          {"Please press the Enter key after you change.", {ENTER, ENTER}}},
         "Resetting is completed.",
         Writes::Some},
        {"the protect counter menu flushes a Down typed on the value screen",
         vudovo::protect_counter_check,
         {{"CHECK/CLEAR", {ENTER}},
          {"Counter Value (dec) =", {ESC, DOWN}},
          {"CHECK/CLEAR", {ENTER}}},
         "Counter Value (dec) =",
         Writes::None},
        {"the Bi-D menu flushes a Down typed with the Esc that leaves its value screen",
         vudovo::bidirectional_adjustment,
         {{"Bi-Directional Adjustment", {DOWN, DOWN, ENTER}},
          {"20 IPS =", {ESC, DOWN}},
          {"Bi-Directional Adjustment", {ENTER}}},
         "Print the Bi-d adjustment pattern for present data",
         Writes::None},
        {"the repair menu flushes a Down typed with the Esc that leaves a repair",
         vudovo::reset_operation,
         {{"Type of Repair", {ENTER}},
          {"Please press the Enter key after you change.", {ESC, DOWN}},
          {"Type of Repair", {ENTER}}},
         "Required Operation after changing V781 MAIN board",
         Writes::None},
    };
    for (const TypeAheadCase& c : cases) {
        TypingPc pc(c.typed);
        auto o = pc.run(c.screen);
        EXPECT_EQ(o.ending, test::Ending::WaitingForKey) << c.what;
        EXPECT_NE(pc.on.screen().dump().find(c.shown), std::string::npos) << c.what << "\n"
                                                                          << pc.on.screen().dump();
        const std::size_t writes = test::eeprom_writes(pc.received()).size();
        switch (c.writes) {
            case Writes::None:
                EXPECT_EQ(writes, 0u) << c.what;
                break;
            case Writes::Some:
                EXPECT_GT(writes, 0u) << c.what;
                break;
            case Writes::Destination:
                EXPECT_EQ(writes, 20u) << c.what;
                break;
        }
    }
}

TEST(Cursor, TheBiDAndResetScreensShowTheCursorWhenTheyAreLeft) {
    for (auto screen : {&vudovo::bidirectional_adjustment, &vudovo::reset_operation}) {
        VirtualPc pc;
        bool hidden_while_shown = false;
        pc.type({test::ESC});
        pc.run([&] {
            screen();
            hidden_while_shown = true;
        });
        EXPECT_TRUE(hidden_while_shown);
        EXPECT_TRUE(pc.machine.screen().cursor_visible());
    }
    // While shown, the cursor is hidden.
    VirtualPc pc;
    pc.run([] { vudovo::bidirectional_adjustment(); });
    EXPECT_FALSE(pc.machine.screen().cursor_visible());
}

}  // namespace
