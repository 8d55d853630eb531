/*
 * Logs an exception that escaped a task nobody awaits.
 */
#include "platform/rt/Task.hpp"

#include <fmt/format.h>

#include "platform/Log.hpp"

namespace quorvel::rt::detail {

void reportEscapedError(std::exception_ptr error) noexcept {
    try {
        // An exception_ptr hides its object, so rethrowing lets the handlers tell it by type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log::error(fmt::format("task ended with an error: {}", e.what()));
    } catch (...) {
        log::error("task ended with an error");
    }
}

}  // namespace quorvel::rt::detail
