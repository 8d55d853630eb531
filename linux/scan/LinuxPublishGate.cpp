/*
 * Works out the wait before the next publish and reserves that moment, so repeated calls queue up.
 */
#include "linux/scan/LinuxPublishGate.hpp"

#include <algorithm>

namespace quorvel {

std::int64_t LinuxPublishGate::millisecondsUntilNext(Clock::time_point now) {
    constexpr Clock::duration kSpacing = std::chrono::milliseconds(100);
    Clock::duration delay = Clock::duration::zero();
    if (lastFire && now - *lastFire < kSpacing) {
        // Asked 50 ms before lastFire, this gives 100 - (-50) = 150 ms.
        delay = kSpacing - (now - *lastFire);
    }
    lastFire = now + delay;
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    return std::max<std::int64_t>(milliseconds, 20);
}

}  // namespace quorvel
