// SPDX-License-Identifier: MIT
// A hook calls its listener while the listener holds it, never after: whichever of the two ends
// first, and when a second listener takes it over.
#include "io/hook.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

TEST(Hook, CallsItsListenerOnlyWhileTheHoldLasts) {
    io::Hook<void(int)> hook;
    int heard = 0;
    EXPECT_FALSE(hook);
    {
        auto hold = hook.set([&](int n) { heard += n; });
        ASSERT_TRUE(hook);
        hook(2);
        // Moved to another owner: still held.
        auto moved = std::move(hold);
        hook(3);
        EXPECT_EQ(heard, 5);
    }
    EXPECT_FALSE(hook) << "the hold ended: the listener is gone";
    // A second listener takes the hook: the first hold lets go and its end changes nothing.
    int first = 0, second = 0;
    std::optional<io::Hook<void(int)>::Hold> a(hook.set([&](int) { ++first; }));
    auto b = hook.set([&](int) { ++second; });
    a.reset();
    ASSERT_TRUE(hook) << "the first hold's end must not take the second listener";
    hook(0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    b.release();
    EXPECT_FALSE(hook);
}

TEST(Hook, AHoldOutlivingItsHookEndsSafely) {
    auto hook = std::make_unique<io::Hook<void()>>();
    auto hold = hook->set([] {});
    hook.reset();    // the hook's owner ends first
    hold.release();  // and the hold, later: nothing to reach
    io::Hook<void()> other;
    io::Hook<void()>::Hold assigned;
    assigned = other.set([] {});
    EXPECT_TRUE(other);
    assigned = io::Hook<void()>::Hold();  // given up by assignment
    EXPECT_FALSE(other);
}

}  // namespace
