// SPDX-License-Identifier: MIT
// The terminal's keys typed ahead of the program and the status line's notice, without a
// terminal: the queue's size and its hand-over to the BIOS buffer, the flush, and how long a
// notice stays.
#include "terminal/key_queue.h"

#include <gtest/gtest.h>

#include <deque>

#include "machine/keyboard.h"
#include "machine/machine.h"

namespace {

TEST(KeyQueue, HoldsTwoHundredFiftySixKeysAndHandsOverFifteenAtATime) {
    terminal::KeyQueue q;
    for (std::uint16_t k = 0; k < 300; ++k) q.push(k);
    EXPECT_EQ(q.size(), 256u);
    EXPECT_EQ(q.take_dropped(), 44u) << "the newest are dropped, and counted";
    EXPECT_EQ(q.take_dropped(), 0u);
    std::deque<std::uint16_t> bios;
    q.hand_over(bios, machine::BIOS_KEY_BUFFER_SLOTS);
    ASSERT_EQ(bios.size(), 15u);
    EXPECT_EQ(bios.front(), 0) << "in order";
    EXPECT_EQ(bios.back(), 14);
    q.hand_over(bios, machine::BIOS_KEY_BUFFER_SLOTS);
    EXPECT_EQ(bios.size(), 15u) << "nothing while the BIOS buffer is full";
    bios.pop_front();
    q.hand_over(bios, machine::BIOS_KEY_BUFFER_SLOTS);
    EXPECT_EQ(bios.back(), 15);
    EXPECT_TRUE(q.push(1)) << "room again";
    q.clear();
    EXPECT_TRUE(q.empty());
}

// A keyboard flush of the program's empties the terminal's queue too: the machine tells its key
// source.
TEST(KeyQueue, TheProgramsFlushReachesTheKeySource) {
    struct Source final : machine::KeySource {
        terminal::KeyQueue queue;
        int flushes = 0;
        void poll(std::deque<std::uint16_t>& buffer, bool) override {
            queue.hand_over(buffer, machine::BIOS_KEY_BUFFER_SLOTS);
        }
        void flush() override {
            ++flushes;
            queue.clear();
        }
    } keys;
    for (std::uint16_t k = 1; k <= 40; ++k) keys.queue.push(k);
    machine::VirtualClock clock;
    machine::Machine pc(clock, keys, nullptr);
    EXPECT_TRUE(pc.bios_key_waiting());
    pc.dos_flush_input();
    EXPECT_EQ(keys.flushes, 1);
    EXPECT_TRUE(keys.queue.empty());
    EXPECT_FALSE(pc.bios_key_waiting()) << "the BIOS buffer is empty too";
}

TEST(Notice, APassingNoticeStaysFiveSecondsALastingOneUntilTheNext) {
    terminal::NoticeSlot n;
    n.set("page written", false, 1000);
    EXPECT_EQ(n.at(1000).text(), "page written");
    EXPECT_EQ(n.at(5999).text(), "page written");
    EXPECT_EQ(n.at(6000).text(), "") << "five seconds";
    n.set("Stopping once the frame is complete", true, 7000);
    EXPECT_EQ(n.at(7000 + 60'000).text(), "Stopping once the frame is complete");
    n.news("page-0001.png written", 70'000);
    EXPECT_EQ(n.at(70'000).text(), "Stopping once the frame is complete")
        << "a page does not end it";
    n.set("Ctrl+Z is ignored", false, 80'000);
    EXPECT_EQ(n.at(80'000).text(), "Ctrl+Z is ignored") << "the news of a page waits behind it";
}

// A page written never takes the line from a notice with time left: the news waits its turn,
// then has its own five seconds; the latest news of a page replaces the one that waits.
TEST(Notice, NewsOfAPageWaitsForTheNoticeOnTheLine) {
    struct Step {
        std::uint64_t at_ms;
        const char* notice;  // a passing notice set, or nullptr
        const char* news;    // a page written, or nullptr
        const char* shown;
    } steps[] = {
        {1000, "27 bytes were not taken by the printer", nullptr,
         "27 bytes were not taken by the printer"},
        {1004, nullptr, "page-0001.png written", "27 bytes were not taken by the printer"},
        {5999, nullptr, nullptr, "27 bytes were not taken by the printer"},
        {6000, nullptr, nullptr, "page-0001.png written"},
        {10'999, nullptr, nullptr, "page-0001.png written"},
        {11'000, nullptr, nullptr, ""},
        {12'000, nullptr, "page-0002.png written", "page-0002.png written"},
        {13'000, "3 keys typed ahead dropped", nullptr, "3 keys typed ahead dropped"},
        {13'500, nullptr, "page-0003.png written", "3 keys typed ahead dropped"},
        {13'600, nullptr, "page-0004.png written", "3 keys typed ahead dropped"},
        {18'000, nullptr, nullptr, "page-0004.png written"},
        {23'000, nullptr, nullptr, ""},
    };
    terminal::NoticeSlot n;
    for (const Step& s : steps) {
        if (s.notice != nullptr) n.set(s.notice, false, s.at_ms);
        if (s.news != nullptr) n.news(s.news, s.at_ms);
        EXPECT_EQ(n.at(s.at_ms).text(), s.shown) << s.at_ms;
    }
}

}  // namespace
