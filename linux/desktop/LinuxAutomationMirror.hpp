#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "platform/SettingKey.hpp"

namespace quorvel {

class SettingsStore;

// The desktop program's side of automation.json: reading its settings store
// and mirroring it into the file.
namespace LinuxAutomationPreferences {

// The value stored under key as JSON text of type T (bool, std::int64_t,
// std::string, or std::optional<bool>, where a stored null is the absent
// value); fallback when nothing is stored or the text does not decode.
template <class T>
T appStorageValue(SettingName key, const SettingsStore& store, const T& fallback);

template <>
bool appStorageValue<bool>(SettingName, const SettingsStore&, const bool&);
template <>
std::int64_t appStorageValue<std::int64_t>(SettingName, const SettingsStore&, const std::int64_t&);
template <>
std::string appStorageValue<std::string>(SettingName, const SettingsStore&, const std::string&);
template <>
std::optional<bool> appStorageValue<std::optional<bool>>(SettingName, const SettingsStore&,
                                                         const std::optional<bool>&);

// The settings the store holds, as the mirror writes them.
Settings settingsFrom(const SettingsStore& store);
// Rewrites automation.json of the current user's home from the shared
// settings store. Throws what save throws.
void syncAutomationPreferences();
void syncAutomationPreferences(const SettingsStore& store, const std::string& home);

}  // namespace LinuxAutomationPreferences

}  // namespace quorvel
