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

// a - b for byte counts, held at the int64 limits instead of overflowing.
inline std::int64_t subtractBytes(std::int64_t a, std::int64_t b) {
    std::int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
    }
    return difference;
}

// Bytes of st_blocks 512-byte blocks, held at the int64 limit.
inline std::int64_t blockBytes(std::int64_t blocks) {
    std::int64_t bytes;
    if (__builtin_mul_overflow(blocks, std::int64_t{512}, &bytes)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return bytes;
}

// What a file takes on disk: its blocks, or its length where the file
// system reports no blocks for it.
inline std::int64_t storedBytes(std::int64_t blocks, std::int64_t length) {
    return blocks > 0 ? blockBytes(blocks) : length;
}

}  // namespace quorvel
