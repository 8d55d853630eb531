#pragma once

#include <string_view>

#include "core/CleanupMode.hpp"

namespace quorvel {

// The confirmation of a Quick Clean: after the user confirmed, the tray
// writes the line of the chosen mode (followed by a line feed) to the
// scanner's standard input, and the scanner cleans only when it matches the
// mode it was given. Header only: the tray shares it without linking the
// library.
struct LinuxQuickCleanConfirmation {
    static constexpr std::string_view line(CleanupMode mode) {
        return mode == CleanupMode::permanent ? "QUORVEL-QUICK-CLEAN-CONFIRMED permanent"
                                              : "QUORVEL-QUICK-CLEAN-CONFIRMED trash";
    }
};

}  // namespace quorvel
