/*
 * Holds a process-wide choice between Trash and permanent deletion in one atomic, which overrides
 * the stored setting until it is cleared.
 */
#include "linux/automation/desktop/LinuxCleaningMode.hpp"

#include <atomic>

#include "core/SettingsKeys.hpp"
#include "platform/SettingsStore.hpp"

namespace quorvel {

namespace {

// -1: none; else the Boolean.
std::atomic<int> unsavedChoice{-1};

}  // namespace

bool LinuxCleaningMode::moveToTrash(const SettingsStore& store) {
    std::optional<bool> choice = unsaved();
    return choice ? *choice : store.value(settings::moveToTrash);
}

std::optional<bool> LinuxCleaningMode::unsaved() {
    int choice = unsavedChoice.load();
    if (choice < 0) {
        return std::nullopt;
    }
    return choice == 1;
}

// Passing nullopt stores -1, which hands the decision back to the store.
void LinuxCleaningMode::setUnsaved(std::optional<bool> moveToTrash) {
    unsavedChoice.store(moveToTrash ? static_cast<int>(*moveToTrash) : -1);
}

}  // namespace quorvel
