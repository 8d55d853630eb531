/*
 * Formats 64-bit values with fmt: 255 gives "ff" from hex and "00000000000000ff" from hex16.
 */
#include "platform/Hash.hpp"

#include <fmt/format.h>

namespace quorvel::hash {

std::string hex(std::uint64_t value) {
    return fmt::format("{:x}", value);
}

std::string hex16(std::uint64_t value) {
    return fmt::format("{:016x}", value);
}

}  // namespace quorvel::hash
