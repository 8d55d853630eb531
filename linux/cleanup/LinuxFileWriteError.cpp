/*
 * Gives the clean-up's own write failures a std::error_category, so that they travel in a
 * std::system_error just as errno values do. An enum value becomes an error code through
 * make_error_code, and describeFailure later turns the caught exception back into the category's
 * text.
 */
#include "linux/cleanup/LinuxFileWriteError.hpp"

namespace quorvel {

namespace {

class FileWriteCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "quorvel.file-write"; }
    std::string message(int code) const override {
        switch (static_cast<LinuxFileWriteError>(code)) {
            case LinuxFileWriteError::unknown:
                return "The item could not be removed.";
            case LinuxFileWriteError::noPermission:
                return "App data can only be moved to the Trash, not deleted permanently.";
            case LinuxFileWriteError::fileExists:
                return "The Trash information file could not be created.";
            case LinuxFileWriteError::inapplicableStringEncoding:
                return "The item's path is not valid UTF-8 text.";
        }
        // Reached for a number outside the enum, which an error code of this category can still
        // hold.
        return "The item could not be written.";
    }
};

}  // namespace

const std::error_category& fileWriteCategory() {
    // Categories compare by address, so every code must refer to this single instance.
    static const FileWriteCategory category;
    return category;
}

std::error_code make_error_code(LinuxFileWriteError error) {
    return {static_cast<int>(error), fileWriteCategory()};
}

std::string describeFailure(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return system->code().message();
    }
    return error.what();
}

}  // namespace quorvel
