#pragma once

#include <optional>

namespace quorvel {

class SettingsStore;

// How the desktop program's own clean-ups treat files. The user's choice is
// the stored moveToTrash. When a choice of permanent deletion could not be
// written where the top-bar panel reads it, the store keeps Trash, so the
// panel, the tray's Quick Clean and project auto clean stay on the mode the
// panel last read, and the choice holds in this process until it quits.
// Thread-safe.
struct LinuxCleaningMode {
    // What this program's clean-ups do: the unsaved choice, else the stored one.
    static bool moveToTrash(const SettingsStore& store);

    // The choice that holds until the program quits; nothing when the stored
    // one applies.
    static std::optional<bool> unsaved();
    static void setUnsaved(std::optional<bool> moveToTrash);
};

}  // namespace quorvel
