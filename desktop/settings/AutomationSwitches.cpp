/*
 * Carries out what a switch of the automation settings implies: timer or watcher, stored values
 * and the mirror are brought into line, and one sentence tells the outcome. Failures of the
 * services arrive as exceptions, which two small helpers turn into optional texts, so a chain can
 * go on, undo a step or add the text to its message. The mirror is written from the store, so a
 * stored value has to be set before the mirror call that should carry it. When turning a feature
 * on fails, its switch is stored as off again and the mirror is written once more. The value
 * buttons and labels at the end are plain functions without state.
 */
#include "desktop/settings/AutomationSwitches.hpp"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <vector>

#include "core/SettingsKeys.hpp"
#include "platform/SettingsStore.hpp"

namespace quorvel {

namespace {

using Message = AutomationSwitches::Message;

// The error of the mirror, or nothing when it was written.
std::optional<std::string> mirror(SettingsStore& store, const SettingsServices& services) {
    // Only the text is kept, copied before the exception and its buffer go away. Exceptions not
    // derived from std::exception pass through to the caller.
    try {
        services.syncAutomation(store);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// Returns the error text, or nothing on success. The interval and the notify threshold are read
// from the store at the time of the call, so a new value must be stored before the schedule is set
// again. They are passed when disabling too.
std::optional<std::string> changeSchedule(SettingsStore& store, const SettingsServices& services,
                                          bool enabled) {
    try {
        services.setSchedule(enabled, store.value(settings::backgroundScanIntervalMinutes),
                             store.value(settings::notifyThresholdGB));
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// The schedule change of the Scheduled scans switch; true when it took.
bool scheduleTo(SettingsStore& store, const SettingsServices& services, bool enabled,
                Message& message) {
    if (auto failure = changeSchedule(store, services, enabled)) {
        // The switch was stored before this ran, so after a failure it may be untrue. It is set to
        // what the service reports, not just to the opposite of the request, because the timer may
        // already have been in the requested state.
        store.set(settings::backgroundScanEnabled, services.scheduleEnabled());
        message = "Could not change the scan schedule: " + *failure;
        return false;
    }
    // Success with enabled leaves backgroundScanEnabled to the caller: for the Scheduled scans
    // switch it is stored already, and applyProjectAutoClean stores it itself.
    if (enabled) {
        message = AutomationSwitches::kScheduleEnabled;
        return true;
    }
    // Both kinds of automatic cleaning run on the scheduled scans, so they go off with the timer.
    // This comes before the mirror call, which would otherwise write them out as still on.
    store.set(settings::autoCleanEnabled, false);
    store.set(settings::projectAutoCleanEnabled, false);
    // The mirror's failure is shown after the outcome: automation.json may
    // still have Auto Clean on.
    Message mirrored = AutomationSwitches::syncAutomationSettings(store, services);
    message = mirrored ? std::string(AutomationSwitches::kScheduleDisabled) + " " + *mirrored
                       : std::string(AutomationSwitches::kScheduleDisabled);
    return true;
}

// Steps through the sequence and wraps at its end. With 0, 5, 15, 60 and fallback 0, 5 gives 15,
// 60 gives 0, and 7, which is not in the list, gives 0. The sequence must not be empty, and the
// fallback need not be its first value.
std::int64_t successor(std::int64_t value, std::initializer_list<std::int64_t> sequence,
                       std::int64_t fallback) {
    std::vector<std::int64_t> values(sequence);
    auto found = std::find(values.begin(), values.end(), value);
    if (found == values.end()) {
        return fallback;
    }
    ++found;
    return found == values.end() ? values.front() : *found;
}

}  // namespace

// Does the same as syncAutomationSettings and differs only in how the error line begins.
Message AutomationSwitches::saveAutomationPreferences(SettingsStore& store,
                                                      const SettingsServices& services) {
    if (auto failure = mirror(store, services)) {
        return "Could not save automation preferences: " + *failure;
    }
    return std::nullopt;
}

Message AutomationSwitches::syncAutomationSettings(SettingsStore& store,
                                                   const SettingsServices& services) {
    if (auto failure = mirror(store, services)) {
        return "Could not save automation settings: " + *failure;
    }
    return std::nullopt;
}

// Whether the change took is not returned: the message says so, and after a failure scheduleTo has
// already corrected the stored switch.
Message AutomationSwitches::applyBackgroundSchedule(SettingsStore& store,
                                                    const SettingsServices& services,
                                                    bool enabled) {
    Message message;
    scheduleTo(store, services, enabled, message);
    return message;
}

// Turning on needs the timer first and the mirror second; the first failure ends the chain.
// Turning off leaves the timer alone, since scans can run without cleaning.
Message AutomationSwitches::applyAutoClean(SettingsStore& store, const SettingsServices& services,
                                           bool enabled) {
    if (!enabled) {
        // As for the timer: a mirror that still has Auto Clean on is shown.
        std::string outcome =
            "Auto Clean disabled. Scheduled scans remain enabled until you turn them off "
            "separately.";
        Message mirrored = syncAutomationSettings(store, services);
        return mirrored ? outcome + " " + *mirrored : outcome;
    }
    std::optional<std::string> failure = changeSchedule(store, services, true);
    if (!failure) {
        // Stored only once the timer is really on, and before the mirror, so that the file is
        // written with scheduled scans enabled.
        store.set(settings::backgroundScanEnabled, true);
        failure = mirror(store, services);
    }
    if (!failure) {
        return "Auto Clean is enabled for scheduled scans, including when the main window is "
               "closed.";
    }
    // Auto Clean goes back to off and the mirror is written again to match. If the timer took and
    // only the mirror failed, scheduled scans stay on, in the service and in the store. The result
    // of this second write is not used, as the message reports the first failure.
    store.set(settings::autoCleanEnabled, false);
    syncAutomationSettings(store, services);
    return "Auto Clean was not enabled: " + *failure;
}

Message AutomationSwitches::applyProjectAutoClean(SettingsStore& store,
                                                  const SettingsServices& services, bool enabled) {
    Message message = saveAutomationPreferences(store, services);
    // When enabling, scheduleTo replaces the message of the mirror with its own, on success and on
    // failure. When disabling it is not called, so the timer stays as it is and the mirror's error
    // line, or nothing, is returned.
    if (enabled && scheduleTo(store, services, true, message)) {
        store.set(settings::backgroundScanEnabled, true);
    }
    return message;
}

// Turning on stops at the first failure, so the watcher is not started when the mirror could not
// be written. Turning off tries both steps whatever happens, and the message can then carry two
// failures.
Message AutomationSwitches::applySmartTriggers(SettingsStore& store,
                                               const SettingsServices& services, bool enabled) {
    if (enabled) {
        std::optional<std::string> failure = mirror(store, services);
        if (!failure) {
            try {
                services.setSmartTriggers(true);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        if (!failure) {
            return "Smart Triggers are watching supported apps in this desktop session.";
        }
        // The switch goes back to off before the mirror is written again, so the file does not
        // keep a watcher that is not running.
        store.set(settings::smartTriggersEnabled, false);
        syncAutomationSettings(store, services);
        return "Smart Triggers were not enabled: " + *failure;
    }
    // As for the timer: a mirror that still has Smart Triggers on is shown.
    Message mirrored = syncAutomationSettings(store, services);
    std::string message;
    try {
        services.setSmartTriggers(false);
        message = "Smart Triggers disabled.";
    } catch (const std::exception& error) {
        // The switch counts as off even if the watcher does not stop; the sentence names both
        // facts, and a mirror failure is added after it.
        message = std::string("Smart Triggers are off, but their watcher could not be stopped: ") +
                  error.what();
    }
    return mirrored ? message + " " + *mirrored : message;
}

// Zero is part of the cycle and means no automatic rescan, which rescanLabel shows as "Manually".
std::int64_t AutomationSwitches::nextRescanInterval(std::int64_t minutes) {
    return successor(minutes, {0, 5, 15, 60}, 0);
}
std::int64_t AutomationSwitches::nextNotifyThreshold(std::int64_t gigabytes) {
    return successor(gigabytes, {0, 1, 5, 10, 20}, 0);
}
// There is no zero here, so an unknown value starts at the smallest threshold, 1.
std::int64_t AutomationSwitches::nextAutoCleanThreshold(std::int64_t gigabytes) {
    return successor(gigabytes, {1, 5, 10, 20, 50}, 1);
}
std::int64_t AutomationSwitches::nextAutoCleanAge(std::int64_t days) {
    return successor(days, {0, 7, 30, 90}, 0);
}
// The fallback lies inside the sequence: an unknown value such as 30 becomes 50, and the next step
// from there is 100.
std::int64_t AutomationSwitches::nextProjectFreeSpace(std::int64_t gigabytes) {
    return successor(gigabytes, {5, 10, 20, 50, 100}, 50);
}
std::int64_t AutomationSwitches::nextProjectIdleDays(std::int64_t days) {
    return successor(days, {1, 3, 7, 14, 30}, 14);
}
std::int64_t AutomationSwitches::nextSmartTriggerAge(std::int64_t days) {
    return successor(days, {0, 1, 7, 30}, 0);
}
// Without a zero, as turning the timer off is the work of its own switch.
std::int64_t AutomationSwitches::nextBackgroundScanInterval(std::int64_t minutes) {
    return successor(minutes, {5, 15, 60}, 5);
}

std::string AutomationSwitches::rescanLabel(std::int64_t minutes) {
    switch (minutes) {
        case 60:
            return "Every hour";
        case 15:
            return "Every 15 min";
        case 5:
            return "Every 5 min";
        // Zero comes here, and so does a stored value outside the cycle, such as 30.
        default:
            return "Manually";
    }
}
std::string AutomationSwitches::notifyLabel(std::int64_t gigabytes) {
    return gigabytes == 0 ? "Never" : gigabytesLabel(gigabytes);
}
std::string AutomationSwitches::gigabytesLabel(std::int64_t gigabytes) {
    return std::to_string(gigabytes) + " GB";
}
std::string AutomationSwitches::ageLabel(std::int64_t days) {
    return days == 0 ? "Any age" : daysLabel(days);
}
std::string AutomationSwitches::daysLabel(std::int64_t days) {
    return std::to_string(days) + " days";
}
// The Smart Triggers cycle contains 1, which needs the singular; zero and the larger values read
// as they do for Auto Clean.
std::string AutomationSwitches::smartTriggerAgeLabel(std::int64_t days) {
    if (days == 1) {
        return "1 day";
    }
    return ageLabel(days);
}
std::string AutomationSwitches::scanIntervalLabel(std::int64_t minutes) {
    if (minutes == 60) {
        return "Every hour";
    }
    // A value other than 60 and 5 reads as 15 minutes.
    return minutes == 5 ? "Every 5 minutes" : "Every 15 minutes";
}

}  // namespace quorvel
