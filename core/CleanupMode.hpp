#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

// How a clean-up removes what it removes: into the Trash, or for good. Its
// text ("trash", "permanent") is the one word that records, journals and the
// scanner's command line store.
enum class CleanupMode { trash, permanent };

constexpr std::string_view toString(CleanupMode mode) {
    return mode == CleanupMode::permanent ? "permanent" : "trash";
}

// Nothing for any other text.
constexpr std::optional<CleanupMode> cleanupModeFromString(std::string_view text) {
    if (text == "trash") {
        return CleanupMode::trash;
    }
    if (text == "permanent") {
        return CleanupMode::permanent;
    }
    return std::nullopt;
}

}  // namespace quorvel
