#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/settings/SettingsServices.hpp"

namespace quorvel {

class SettingsStore;

// The operations behind the automation switches and value buttons of the
// settings window: the scan timer, Auto Clean, Project Auto Clean, the Smart
// Triggers watcher and the automation.json mirror. Each runs its whole chain
// against the store and the services and returns the schedule message it wrote
// last (nothing when it wrote none). Blocking: they run the service manager
// and write files, so the window calls them off the main thread, one at a
// time; a chain started finishes even when the window has gone.
struct AutomationSwitches {
    using Message = std::optional<std::string>;

    static constexpr const char* kScheduleEnabled =
        "Scheduled scans enabled for this user. The next scan runs after login or the chosen "
        "interval.";
    static constexpr const char* kScheduleDisabled = "Scheduled scans and Auto Clean disabled.";

    // The mirror; a failure gives its prefixed line.
    static Message saveAutomationPreferences(SettingsStore& store,
                                             const SettingsServices& services);
    static Message syncAutomationSettings(SettingsStore& store, const SettingsServices& services);

    // The switches, called after the switch stored its new value.
    static Message applyBackgroundSchedule(SettingsStore& store, const SettingsServices& services,
                                           bool enabled);
    static Message applyAutoClean(SettingsStore& store, const SettingsServices& services,
                                  bool enabled);
    static Message applyProjectAutoClean(SettingsStore& store, const SettingsServices& services,
                                         bool enabled);
    static Message applySmartTriggers(SettingsStore& store, const SettingsServices& services,
                                      bool enabled);

    // The value buttons: the next value of each sequence; a value outside it
    // becomes the sequence's fallback.
    static std::int64_t nextRescanInterval(std::int64_t minutes);
    static std::int64_t nextNotifyThreshold(std::int64_t gigabytes);
    static std::int64_t nextAutoCleanThreshold(std::int64_t gigabytes);
    static std::int64_t nextAutoCleanAge(std::int64_t days);
    static std::int64_t nextProjectFreeSpace(std::int64_t gigabytes);
    static std::int64_t nextProjectIdleDays(std::int64_t days);
    static std::int64_t nextSmartTriggerAge(std::int64_t days);
    static std::int64_t nextBackgroundScanInterval(std::int64_t minutes);

    // The labels of those buttons.
    static std::string rescanLabel(std::int64_t minutes);
    static std::string notifyLabel(std::int64_t gigabytes);
    static std::string gigabytesLabel(std::int64_t gigabytes);
    static std::string ageLabel(std::int64_t days);  // Auto Clean age
    static std::string daysLabel(std::int64_t days);
    static std::string smartTriggerAgeLabel(std::int64_t days);
    static std::string scanIntervalLabel(std::int64_t minutes);
};

}  // namespace quorvel
