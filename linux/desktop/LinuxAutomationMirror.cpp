/*
 * Turns the desktop program's settings store into one Settings value and passes it to save
 * together with a home folder. Each key is read through the appStorageValue specialization for its
 * type, with the default given at the call used when the read yields nothing usable. Both sync
 * functions end in the same save call, and the one without arguments only supplies the shared
 * store and the current home folder.
 */
#include "linux/desktop/LinuxAutomationMirror.hpp"

#include <nlohmann/json.hpp>

#include "core/SettingsKeys.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"
#include "platform/SettingsStore.hpp"

namespace quorvel {

template <>
bool LinuxAutomationPreferences::appStorageValue<bool>(SettingName key, const SettingsStore& store,
                                                       const bool& fallback) {
    return store.persisted<bool>(key, fallback);
}

template <>
std::int64_t LinuxAutomationPreferences::appStorageValue<std::int64_t>(
    SettingName key, const SettingsStore& store, const std::int64_t& fallback) {
    return store.persisted<std::int64_t>(key, fallback);
}

template <>
std::string LinuxAutomationPreferences::appStorageValue<std::string>(SettingName key,
                                                                     const SettingsStore& store,
                                                                     const std::string& fallback) {
    return store.persisted<std::string>(key, fallback);
}

// Works on the raw text because a stored null must stay distinct from a missing or malformed
// value. With fallback true, "false" gives false and "null" gives an empty optional, while "1"
// gives true, since a JSON number is not a Boolean.
template <>
std::optional<bool> LinuxAutomationPreferences::appStorageValue<std::optional<bool>>(
    SettingName key, const SettingsStore& store, const std::optional<bool>& fallback) {
    std::optional<std::string> stored = store.text(key);
    if (!stored) {
        return fallback;
    }
    std::optional<nlohmann::json> value = json::tryParse(*stored);
    if (!value) {
        return fallback;
    }
    if (value->is_null()) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    return fallback;
}

LinuxAutomationPreferences::Settings LinuxAutomationPreferences::settingsFrom(
    const SettingsStore& store) {
    namespace keys = settings;
    auto boolean = [&](const keys::BoolKey& key, bool fallback) {
        return appStorageValue<bool>(key, store, fallback);
    };
    auto integer = [&](const keys::IntKey& key, std::int64_t fallback) {
        return appStorageValue<std::int64_t>(key, store, fallback);
    };
    auto list = [&](const keys::StringKey& key) {
        // Pieces of white space alone are dropped with the empty ones: an
        // empty folder would read as the parent of every path.
        return keys::pathList(appStorageValue<std::string>(key, store, ""));
    };

    Settings out(boolean(keys::autoCleanEnabled, false), integer(keys::autoCleanThresholdGB, 10),
                 integer(keys::autoCleanMinAgeDays, 0), boolean(keys::smartTriggersEnabled, false),
                 integer(keys::smartTriggerMinAgeDays, 0));

    // The locals are named because the policy takes neighbouring integers and Booleans that would
    // still compile if swapped. Its constructor clamps, so a stored free space of 900 ends up as
    // 500 and an idle time of 0 days as 1.
    bool enabled = boolean(keys::projectAutoCleanEnabled, false);
    std::int64_t freeSpaceGB = integer(keys::projectAutoCleanFreeSpaceGB, 20);
    std::int64_t idleDays = integer(keys::projectAutoCleanIdleDays, 7);
    bool dependencies = boolean(keys::projectAutoCleanDependencies, false);
    bool selectedOnly = boolean(keys::projectAutoCleanSelectedOnly, false);
    std::vector<std::string> selected = list(keys::projectAutoCleanPathsText);
    out.projectAutomation = ProjectArtifactAutomationPolicy(enabled, freeSpaceGB, idleDays,
                                                            dependencies, selectedOnly, selected);

    out.projectRoots = list(keys::linuxProjectRootPathsText);
    out.excludedFolders = list(keys::linuxExcludedPathsText);
    // A missing or malformed entry is mirrored as true here. Just a stored null leaves the
    // optional empty, and an empty networkSpeedTests is then left out of the file.
    out.projectMoveToTrash = appStorageValue<std::optional<bool>>(keys::moveToTrash, store, true);
    out.networkSpeedTests =
        appStorageValue<std::optional<bool>>(keys::networkSpeedTestEnabled, store, true);
    return out;
}

void LinuxAutomationPreferences::syncAutomationPreferences(const SettingsStore& store,
                                                           const std::string& home) {
    save(settingsFrom(store), home);
}

// Looks up the home folder again at each call instead of keeping it from an earlier one.
void LinuxAutomationPreferences::syncAutomationPreferences() {
    syncAutomationPreferences(SettingsStore::shared(), paths::homeFolder());
}

}  // namespace quorvel
