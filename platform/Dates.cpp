/*
 * Reads the system's wall clock, which can be set back, as a Date.
 */
#include "platform/Dates.hpp"

#include <time.h>

namespace quorvel {

Date Date::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromUnix(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

}  // namespace quorvel
