#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SettingKey.hpp"

namespace quorvel {

// Every key of the desktop program's settings store.
namespace settings {

using BoolKey = SettingKey<bool>;
using IntKey = SettingKey<std::int64_t>;
using StringKey = SettingKey<std::string>;

// Persisted settings (JSON text).
inline constexpr BoolKey confirmBeforeCleaning{"confirmBeforeCleaning", false};
inline constexpr BoolKey moveToTrash{"moveToTrash", true};
inline constexpr StringKey linuxProjectRootPathsText{"linuxProjectRootPathsText", ""};
inline constexpr StringKey linuxCustomFoldersText{"linuxCustomFoldersText", ""};
inline constexpr StringKey linuxExcludedPathsText{"linuxExcludedPathsText", ""};
// Minutes between automatic rescans; 0: only on request.
inline constexpr IntKey rescanIntervalMinutes{"rescanIntervalMinutes", 15};
// GB of 10^9 bytes; 0: never notify.
inline constexpr IntKey notifyThresholdGB{"notifyThresholdGB", 5};
inline constexpr BoolKey autoCleanEnabled{"autoCleanEnabled", false};
inline constexpr IntKey autoCleanThresholdGB{"autoCleanThresholdGB", 10};
// 0: any age.
inline constexpr IntKey autoCleanMinAgeDays{"autoCleanMinAgeDays", 0};
inline constexpr BoolKey projectAutoCleanEnabled{"projectAutoCleanEnabled", false};
inline constexpr IntKey projectAutoCleanFreeSpaceGB{"projectAutoCleanFreeSpaceGB", 20};
inline constexpr IntKey projectAutoCleanIdleDays{"projectAutoCleanIdleDays", 7};
inline constexpr BoolKey projectAutoCleanDependencies{"projectAutoCleanDependencies", false};
inline constexpr BoolKey projectAutoCleanSelectedOnly{"projectAutoCleanSelectedOnly", false};
inline constexpr StringKey projectAutoCleanPathsText{"projectAutoCleanPathsText", ""};
inline constexpr BoolKey networkSpeedTestEnabled{"networkSpeedTestEnabled", true};
inline constexpr BoolKey smartTriggersEnabled{"smartTriggersEnabled", false};
inline constexpr IntKey smartTriggerMinAgeDays{"smartTriggerMinAgeDays", 0};
inline constexpr BoolKey backgroundScanEnabled{"backgroundScanEnabled", false};
inline constexpr IntKey backgroundScanIntervalMinutes{"backgroundScanIntervalMinutes", 15};
inline constexpr BoolKey launchAtLogin{"launchAtLogin", false};
inline constexpr BoolKey showHallOfShame{"showHallOfShame", true};
// "medium", "large" or "extraLarge" (see textScale).
inline constexpr StringKey fontSizePreference{"fontSizePreference", "medium"};
inline constexpr BoolKey debugLogsEnabled{"debugLogsEnabled", false};
// Also read as a plain Boolean: absent means reports are sent.
inline constexpr BoolKey shareAnonymousStats{"shareAnonymousStats", true};
inline constexpr BoolKey hasCompletedFirstManualCleanConfirm{"hasCompletedFirstManualCleanConfirm",
                                                             false};
// One-shot request to the main window's app-data picker: the settings window
// sets this persisted setting to true, the main window acts when its value
// turns true and sets it back to false.
inline constexpr BoolKey linuxShowAppDataPicker{"linuxShowAppDataPicker", false};
inline constexpr BoolKey linuxInboxNotifications{"linuxInboxNotifications", false};
// Also read as a plain Boolean; removed by --reset-onboarding.
inline constexpr BoolKey linuxHasSeenOnboarding{"linuxHasSeenOnboarding", false};
inline constexpr StringKey linuxArchiveDestination{"linuxArchiveDestination", ""};
inline constexpr IntKey linuxArchiveMinAgeDays{"linuxArchiveMinAgeDays", 90};

// Plain values.
// Boolean one-shot request for the settings window's Updates tab; the
// settings window removes it once served.
inline constexpr PlainSettingKey linuxShowUpdatesTab{"linuxShowUpdatesTab"};
// Data: the JSON encoding of the cached inbox messages.
inline constexpr PlainSettingKey linuxInboxCache{"linuxInboxCache"};
// Number: seconds since 1970 of the first inbox check.
inline constexpr PlainSettingKey linuxInboxFirstSeen{"linuxInboxFirstSeen"};
// Text: the install identity.
inline constexpr PlainSettingKey linuxInstallID{"linuxInstallID"};
// Text: "byRisk", "alwaysTrash" or "alwaysPermanent", plain or as a persisted
// string; the deletion policy falls back on moveToTrash without it.
inline constexpr PlainSettingKey deletionPreference{"deletionPreference"};

// A path list: the text split at every ";", each piece trimmed of white space
// and line breaks, empty pieces dropped, the order kept.
std::vector<std::string> pathList(std::string_view text);

// The list with a chosen folder appended: "; " and the path, or the path
// alone when the list is empty.
std::string appendingPath(std::string_view list, std::string_view path);

// The factor of the scaled text sizes for a fontSizePreference value: 1.2 for
// "large", 1.4 for "extraLarge", 1.0 for "medium" or any other text (compared
// exactly, case-sensitive).
double textScale(std::string_view fontSizePreference);

}  // namespace settings

}  // namespace quorvel
