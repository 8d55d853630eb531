#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648 alphabet, "=" padding) over byte strings.
namespace quorvel::base64 {

std::string encode(std::string_view bytes);

// Nothing when the text is not canonical padded base64 (wrong length, a
// character outside the alphabet, misplaced padding).
std::optional<std::string> decode(std::string_view text);

}  // namespace quorvel::base64
