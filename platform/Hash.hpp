#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::hash {

// 64-bit FNV-1a (standard offset basis and prime) of the bytes.
constexpr std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Lowercase hexadecimal: without leading zeros ("0" for zero), or padded to
// 16 digits.
std::string hex(std::uint64_t value);
std::string hex16(std::uint64_t value);

}  // namespace quorvel::hash
