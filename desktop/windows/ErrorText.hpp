#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quorvel {

// What a window's status line says of a failure: the error's own message.
inline std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace quorvel
