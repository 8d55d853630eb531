/*
 * Keeps the choice between trash and permanent removal in step across the panel preferences, the
 * settings store and the automation mirror. The panel is written first, because its failure
 * decides what the store receives, and the mirror last, because it reads the store. A choice held
 * in memory overrides the store when the mode is read. One lock serializes whole writes, while a
 * second guards just the held choice.
 */
#include "linux/desktop/LinuxCleaningMode.hpp"

#include <exception>
#include <utility>

#include "core/SettingsKeys.hpp"
#include "linux/automation/LinuxPanelPreferences.hpp"
#include "linux/desktop/LinuxAutomationMirror.hpp"
#include "platform/Paths.hpp"
#include "platform/SettingsStore.hpp"

namespace quorvel {

// The callbacks copy home, so they stay valid after the argument is gone.
LinuxCleaningMode::Services LinuxCleaningMode::Services::live(const std::string& home) {
    Services services;
    services.savePanel = [home](bool moveToTrash) {
        LinuxPanelPreferences::saveMoveToTrash(moveToTrash, home);
    };
    services.saveMirror = [home](const SettingsStore& store) {
        LinuxAutomationPreferences::syncAutomationPreferences(store, home);
    };
    return services;
}

LinuxCleaningMode::LinuxCleaningMode(SettingsStore& store, Services services)
    : store_(store), services_(std::move(services)) {}

// The home folder is resolved once, on the first call, and kept for the life of the program.
const std::shared_ptr<LinuxCleaningMode>& LinuxCleaningMode::shared() {
    static const std::shared_ptr<LinuxCleaningMode> mode = std::make_shared<LinuxCleaningMode>(
        SettingsStore::shared(), Services::live(paths::homeFolder()));
    return mode;
}

CleanupMode LinuxCleaningMode::mode() const {
    if (std::optional<CleanupMode> choice = unsaved()) {
        return *choice;
    }
    return store_.value(settings::moveToTrash) ? CleanupMode::trash : CleanupMode::permanent;
}

std::optional<CleanupMode> LinuxCleaningMode::unsaved() const {
    std::lock_guard lock(mutex_);
    return unsaved_;
}

// Changes memory alone: store, panel and mirror keep their values, and the next choose replaces
// what is set here.
void LinuxCleaningMode::select(CleanupMode chosen) {
    std::lock_guard lock(mutex_);
    unsaved_ = chosen;
}

// A missing callback counts as success. A standard exception becomes the returned text, so a
// failed mirror does not undo the steps before it.
std::optional<std::string> LinuxCleaningMode::saveMirror() const {
    if (!services_.saveMirror) {
        return std::nullopt;
    }
    try {
        services_.saveMirror(store_);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// If the panel cannot be saved, the store is set to trash whatever was chosen. Choosing permanent
// with holdUntilQuit then still reports permanent from memory; with another Unkept value it
// reports trash.
LinuxCleaningMode::Written LinuxCleaningMode::choose(CleanupMode chosen, Unkept unkept) {
    std::lock_guard writing(writing_);
    const bool moveToTrash = chosen == CleanupMode::trash;
    Written written;
    try {
        if (services_.savePanel) {
            services_.savePanel(moveToTrash);
        }
    } catch (const std::exception& error) {
        written.panelError = error.what();
    }
    const bool kept = !written.panelError;
    // The key first: whoever reads the mode between the two steps reads it
    // as it will be.
    store_.set(settings::moveToTrash, kept ? moveToTrash : true);
    written.stored = store_.flush();
    {
        // A fresh choice: one that could not be written before no longer holds.
        std::lock_guard lock(mutex_);
        unsaved_ = !kept && chosen == CleanupMode::permanent && unkept == Unkept::holdUntilQuit
                       ? std::optional<CleanupMode>(CleanupMode::permanent)
                       : std::nullopt;
    }
    // Runs after the store is set, so during a held permanent choice the mirror still receives
    // trash.
    written.mirrorError = saveMirror();
    written.mode = mode();
    return written;
}

// Pushes the stored value out to the panel instead of taking a new choice. A panel failure turns
// the store to trash, and a held choice is left alone, so it still decides the reported mode.
LinuxCleaningMode::Written LinuxCleaningMode::align() {
    std::lock_guard writing(writing_);
    Written written;
    try {
        if (services_.savePanel) {
            services_.savePanel(store_.value(settings::moveToTrash));
        }
    } catch (const std::exception& error) {
        written.panelError = error.what();
        store_.set(settings::moveToTrash, true);
    }
    written.mirrorError = saveMirror();
    written.mode = mode();
    return written;
}

}  // namespace quorvel
