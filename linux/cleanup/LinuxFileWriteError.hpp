#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace quorvel {

// Write failures of a clean-up that have no errno of their own. The values
// are the codes other tools know these failures by.
enum class LinuxFileWriteError {
    unknown = 512,                     // a link could not be removed
    noPermission = 513,                // app data is only ever moved to the Trash
    fileExists = 516,                  // the Trash information file could not be created
    inapplicableStringEncoding = 517,  // a path that is not UTF-8 text
};

const std::error_category& fileWriteCategory();
std::error_code make_error_code(LinuxFileWriteError error);

// The text shown after an item's path and ": " when acting on it failed: the
// description of a std::system_error's code (without the context in what()),
// else what().
std::string describeFailure(const std::exception& error);

}  // namespace quorvel

template <>
struct std::is_error_code_enum<quorvel::LinuxFileWriteError> : std::true_type {};
