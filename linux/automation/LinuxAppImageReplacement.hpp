#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/UserError.hpp"

namespace quorvel {

// Swaps an AppImage for a newer file in place: the running program keeps the
// file it was started from, and the next start runs the new one.
struct LinuxAppImageReplacement {
    // A refusal before anything is written.
    class Refusal : public UserError {
    public:
        enum class Kind {
            invalidFileName,  // a path is relative, holds NUL, or both are the same
            notRegularFile,   // a path is no regular file (links are not followed)
        };
        Refusal(Kind kind, const std::string& message) : UserError(message), kind_(kind) {}
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // Copies stagedPath to appImagePath + ".quorvel-new" (a leftover there is
    // removed first), makes the copy 0755 and renames it over appImagePath in
    // one step, so the AppImage is always either the old file or the new one.
    // Throws Refusal for unfit paths, std::system_error for every file-system
    // failure after that (the ".quorvel-new" copy may then remain, and the next
    // replacement removes it). The staged file is left in place.
    static void replace(const std::string& appImagePath, const std::string& stagedPath);

    // "appimage-amd64" or "appimage-arm64", the feed's key of an AppImage for
    // the architecture; nothing for another architecture.
    static std::optional<std::string> artifactKey(std::string_view architecture);
};

}  // namespace quorvel
