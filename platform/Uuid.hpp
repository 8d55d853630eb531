#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// A 128-bit UUID. Its text form is 36 characters, upper-case hexadecimal in
// groups of 8-4-4-4-12; parsing accepts either letter case.
class Uuid {
public:
    Uuid() = default;  // the nil UUID
    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace quorvel
