// SPDX-License-Identifier: MIT
#include "session/real_clock.h"

#include <thread>

namespace session {

namespace {
constexpr std::uint64_t SLICE_US = 20'000;
}

std::uint64_t RealClock::now_us() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
}

void RealClock::pause_us(std::uint64_t us) {
    // The end is fixed beforehand, so late wake-ups and time spent in the callback count towards
    // the pause.
    const std::uint64_t end = now_us() + us;
    for (std::uint64_t now = now_us(); now < end; now = now_us()) {
        // A 50,000 us pause sleeps 20,000, 20,000, then at most 10,000; a pause of 0 never calls
        // the callback.
        std::this_thread::sleep_for(std::chrono::microseconds(std::min(end - now, SLICE_US)));
        if (between_slices_) between_slices_();
    }
}

}  // namespace session
