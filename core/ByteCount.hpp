#pragma once

#include <cstdint>
#include <limits>

namespace quorvel {

// a + b for byte counts, held at the int64 limits instead of overflowing.
inline std::int64_t addBytes(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

}  // namespace quorvel
