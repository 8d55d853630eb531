#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/CleanupMode.hpp"

namespace quorvel {

class SettingsStore;

// How the desktop program's own clean-ups treat files, and the one writer of
// the places that keep it, each as a Boolean (Trash: true): the store's
// moveToTrash, the top-bar panel's file (which the panel and the tray's Quick
// Clean read) and the automation.json mirror (which project auto clean reads). When a choice of
// permanent deletion cannot be written where the panel reads it, all three
// keep Trash, so nothing that runs without this program deletes for good,
// and the settings window's choice holds in this process until it quits.
// One object serves every window of the program. Thread-safe.
class LinuxCleaningMode {
public:
    // The files the mode is written to besides the store; live() is this
    // machine's. Each throws with a text for the user.
    struct Services {
        // panel-cleaning.json (LinuxPanelPreferences::saveMoveToTrash).
        std::function<void(bool moveToTrash)> savePanel;
        // automation.json from the store (LinuxAutomationPreferences).
        std::function<void(const SettingsStore& store)> saveMirror;

        static Services live(const std::string& home);
    };

    // What a failure of the panel's file does to a choice of permanent
    // deletion: the store and this program go back to Trash, or the choice
    // holds in this program until it quits.
    enum class Unkept { trash, holdUntilQuit };

    // What one write of the mode did.
    struct Written {
        CleanupMode mode = CleanupMode::trash;  // the mode that holds now
        // The failures of the panel's file and of the mirror, as they said them.
        std::optional<std::string> panelError;
        std::optional<std::string> mirrorError;
        // False: the store's file could not take the key, which holds in
        // memory until the program quits.
        bool stored = true;
    };

    // store outlives the object (the shared store does).
    LinuxCleaningMode(SettingsStore& store, Services services);
    LinuxCleaningMode(const LinuxCleaningMode&) = delete;
    LinuxCleaningMode& operator=(const LinuxCleaningMode&) = delete;

    // The program's: the shared settings store and the process's home.
    static const std::shared_ptr<LinuxCleaningMode>& shared();

    SettingsStore& store() const { return store_; }

    // What this program's clean-ups do: the choice not written (or not kept)
    // yet, else the stored one.
    CleanupMode mode() const;
    // That choice; nothing when the stored one applies.
    std::optional<CleanupMode> unsaved() const;

    // The user's choice, at once and before it is written: this program
    // cleans so from now on. Writes nothing.
    void select(CleanupMode chosen);
    // A switch to chosen: the panel's file, then the store's key (Trash when
    // the panel's file failed), then the mirror, each written once.
    // Blocking: writes files.
    Written choose(CleanupMode chosen, Unkept unkept);
    // The launch: the stored mode written to the panel's file and the
    // mirror; the key goes back to Trash only when the panel's file failed.
    // Blocking.
    Written align();

private:
    // The mirror's failure, or nothing.
    std::optional<std::string> saveMirror() const;

    SettingsStore& store_;
    const Services services_;
    mutable std::mutex mutex_;
    std::optional<CleanupMode> unsaved_;
    // Switches and the launch's alignment write one after another.
    std::mutex writing_;
};

}  // namespace quorvel
