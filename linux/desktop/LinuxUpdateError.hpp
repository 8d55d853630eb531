#pragma once

#include <string>

#include "platform/UserError.hpp"

namespace quorvel {

// The update service's own refusals, also thrown by the commands it runs;
// what() is the text shown to the user.
class LinuxUpdateError : public UserError {
public:
    enum class Kind {
        commandFailed,
        invalidFeed,
        invalidSignature,
        invalidPackage,
        installerUnavailable,
        installationFailed,
        updatesViaApt,
    };
    // The fixed text of kind (not for commandFailed, which carries its own).
    explicit LinuxUpdateError(Kind kind);
    static LinuxUpdateError commandFailed(const std::string& message);

    Kind kind() const { return kind_; }
    std::string errorDescription() const { return what(); }

private:
    LinuxUpdateError(Kind kind, const std::string& message) : UserError(message), kind_(kind) {}
    Kind kind_;
};

}  // namespace quorvel
