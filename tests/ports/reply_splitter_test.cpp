// SPDX-License-Identifier: MIT
// The replies out of a reverse channel's exchanges: split at their end marks, what follows kept
// for the next, a reply without an end mark handed out when its exchange ends.
#include "ports/reply_splitter.h"

#include <gtest/gtest.h>

#include <deque>

#include "ports/reply_channel.h"

namespace {

// Feeds each exchange in turn, then takes every reply it gives: with `exchange_over` only after
// the exchange's last byte, as the reader does.
std::vector<std::string> split(const std::vector<std::string>& exchanges) {
    ports::ReplySplitter s;
    std::vector<std::string> replies;
    std::string r;
    for (const std::string& e : exchanges) {
        s.feed(e);
        while (s.next(r, false)) replies.push_back(r);
        if (s.next(r, true)) replies.push_back(r);
    }
    return replies;
}

TEST(ReplySplitter, RepliesAreCutAtTheirEndMarks) {
    const std::string a = "@BDC PS\r\nEE:2C90;\x0C", b = "@BDC ST\r\nST:00;\x0C";
    struct Case {
        const char* what;
        std::vector<std::string> exchanges;
        std::vector<std::string> replies;
    } cases[] = {
        {"one reply", {a}, {a}},
        {"two in one exchange", {a + b}, {a, b}},
        {"nothing", {"", ""}, {}},
        {"a reply without an end mark is what its exchange brought", {"EE:2C90;"}, {"EE:2C90;"}},
        {"the end mark alone", {"\x0C"}, {"\x0C"}},
        {"three end marks in a row", {"\x0C\x0C\x0C"}, {"\x0C", "\x0C", "\x0C"}},
        {"garbage, then a reply", {"\x01\xff junk"}, {"\x01\xff junk"}},
        {"a reply and the start of the next: the start ends its exchange", {a + "@BD"}, {a, "@BD"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.exchanges), c.replies) << c.what;
}

TEST(ReplySplitter, TheRestWaitsForTheNextExchangeUntilItsEndMark) {
    ports::ReplySplitter s;
    std::string r;
    s.feed("@BDC PS\r\nEE:2C90;\x0C@BDC PS\r\nEE:");
    ASSERT_TRUE(s.next(r, false));
    EXPECT_EQ(r, "@BDC PS\r\nEE:2C90;\x0C");
    EXPECT_FALSE(s.next(r, false)) << "the second reply is not whole yet";
    s.feed("2D01;\x0C");
    ASSERT_TRUE(s.next(r, false));
    EXPECT_EQ(r, "@BDC PS\r\nEE:2D01;\x0C");
    EXPECT_TRUE(s.empty());
}

TEST(ReplySplitter, GarbageWithoutAnEndMarkIsBounded) {
    ports::ReplySplitter s;
    std::string r;
    const std::string junk(ports::ReplySplitter::MAX_REPLY * 2 + 10, 'x');
    s.feed(junk);
    ASSERT_TRUE(s.next(r, false));
    EXPECT_EQ(r.size(), ports::ReplySplitter::MAX_REPLY);
    ASSERT_TRUE(s.next(r, false));
    EXPECT_EQ(r.size(), ports::ReplySplitter::MAX_REPLY);
    EXPECT_FALSE(s.next(r, false));
    ASSERT_TRUE(s.next(r, true));
    EXPECT_EQ(r.size(), 10u);
}

// The reader over a channel: a reply left from one exchange is handed out before the channel is
// asked again, and each reply is told to the observer once.
TEST(ReplyReader, LeftoverRepliesComeFirstAndEachIsObservedOnce) {
    struct Channel final : ports::ReplyChannel {
        std::deque<std::string> exchanges;
        int asked = 0;
        std::string read_reply() override {
            ++asked;
            if (exchanges.empty()) return {};
            std::string e = exchanges.front();
            exchanges.pop_front();
            return e;
        }
    } channel;
    channel.exchanges = {
        "A\x0C"
        "B\x0C"
        "C",
        "\x0C"};
    ports::ReplyReader reader(channel);
    std::vector<std::string> seen;
    reader.on_reply([&](const std::string& r) { seen.push_back(r); });
    EXPECT_EQ(reader.next(), "A\x0C");
    EXPECT_EQ(reader.next(), "B\x0C");
    EXPECT_EQ(channel.asked, 1);
    EXPECT_EQ(reader.next(), "C\x0C") << "its rest came with the next exchange";
    EXPECT_EQ(reader.next(), "");
    // Each reply once, and the exchange that found nothing as an empty one (the stop guard
    // learns from it that the printer is silent).
    EXPECT_EQ(seen, (std::vector<std::string>{"A\x0C", "B\x0C", "C\x0C", ""}));
}

}  // namespace
