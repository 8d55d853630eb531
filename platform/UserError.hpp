#pragma once

#include <stdexcept>
#include <string>

namespace quorvel {

// A failure whose message is written for the user and may be shown as it is.
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

}  // namespace quorvel
