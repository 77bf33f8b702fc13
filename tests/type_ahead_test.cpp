// SPDX-License-Identifier: MIT
// Type-ahead: keys typed before a screen's keyboard flush are dropped; keys typed where no flush
// stands count. The keys here are typed all at once when a screen shows a text, as a quick typist
// presses them before the next screen is drawn.
#include <gtest/gtest.h>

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

TEST(TypeAhead, TheBootMenuFlushesWhatWasTypedDuringTheDestinationStep) {
    // Enter on the destination, and Esc typed at once after it, while the record is written.
    TypingPc pc({{"Please select the model name.", {test::ENTER}},
                 {"Select the destination.", {test::ENTER, test::ESC}}});
    auto o = pc.run([] { VirtualPc::program_main(); });
    EXPECT_EQ(o.ending, test::Ending::WaitingForKey) << "the Esc was flushed: no end screen";
    EXPECT_NE(pc.on.screen().dump().find("Do you start the Service Program?"), std::string::npos)
        << pc.on.screen().dump();
    EXPECT_EQ(test::eeprom_writes(pc.received()).size(), 20u) << "the destination was written";
}

TEST(TypeAhead, TheResetConfirmationTakesAnEnterTypedAhead) {
    // Enter after the change, and the confirmation's Enter typed at once after it: no flush
    // stands between the two screens.
    TypingPc pc({{"Type of Repair", {test::ENTER}},
                 {"Please press the Enter key after you change.", {test::ENTER, test::ENTER}}});
    auto o = pc.run([] { vudovo::reset_operation(); });
    EXPECT_EQ(o.ending, test::Ending::WaitingForKey);
    EXPECT_NE(pc.on.screen().dump().find("Resetting is completed."), std::string::npos)
        << pc.on.screen().dump();
    EXPECT_FALSE(test::eeprom_writes(pc.received()).empty()) << "the typed-ahead Enter confirmed";
}

TEST(TypeAhead, TheProtectCounterMenuFlushesWhatWasTypedOnTheValueScreen) {
    // Esc leaves the value screen; a Down typed with it is dropped by the menu's flush, so Enter
    // chooses the first entry again and not the clearing.
    TypingPc pc({{"CHECK/CLEAR", {test::ENTER}},
                 {"Counter Value (dec) =", {test::ESC, test::DOWN}},
                 {"CHECK/CLEAR", {test::ENTER}}});
    pc.run([] { vudovo::protect_counter_check(); });
    EXPECT_NE(pc.on.screen().dump().find("Counter Value (dec) ="), std::string::npos)
        << pc.on.screen().dump();
    EXPECT_TRUE(test::eeprom_writes(pc.received()).empty());
}

TEST(TypeAhead, TheBiDAndRepairMenusFlushWhatWasTypedBeforeThem) {
    // A Down typed with the Esc that leaves a sub-screen is dropped: Enter then chooses the
    // menu's first entry again.
    {
        TypingPc pc({{"Bi-Directional Adjustment", {test::DOWN, test::DOWN, test::ENTER}},
                     {"20 IPS =", {test::ESC, test::DOWN}},
                     {"Bi-Directional Adjustment", {test::ENTER}}});
        pc.run([] { vudovo::bidirectional_adjustment(); });
        EXPECT_NE(pc.on.screen().dump().find("Print the Bi-d adjustment pattern for present data"),
                  std::string::npos)
            << pc.on.screen().dump();
    }
    {
        TypingPc pc({{"Type of Repair", {test::ENTER}},
                     {"Please press the Enter key after you change.", {test::ESC, test::DOWN}},
                     {"Type of Repair", {test::ENTER}}});
        pc.run([] { vudovo::reset_operation(); });
        EXPECT_NE(pc.on.screen().dump().find("Required Operation after changing V781 MAIN board"),
                  std::string::npos)
            << pc.on.screen().dump();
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

TEST(TypeAhead, TheModelSelectionFlushesWhatWasTypedOnTheDestinationSelection) {
    // Esc on the destination leads back to the model selection; a second Esc typed with it is
    // dropped there, so the program does not end.
    TypingPc pc({{"Please select the model name.", {test::ENTER}},
                 {"Select the destination.", {test::ESC, test::ESC}}});
    auto o = pc.run([] { VirtualPc::program_main(); });
    EXPECT_EQ(o.ending, test::Ending::WaitingForKey);
    EXPECT_NE(pc.on.screen().dump().find("Please select the model name."), std::string::npos)
        << pc.on.screen().dump();
}

}  // namespace
