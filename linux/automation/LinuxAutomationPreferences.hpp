#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/ProjectArtifactAutomationPolicy.hpp"

namespace quorvel {

// automation.json: the settings the scanner and project auto clean need,
// mirrored from the desktop program's settings store. The desktop program
// rewrites it whole (linux/desktop/LinuxAutomationMirror.hpp);
// every other process only reads it.
namespace LinuxAutomationPreferences {
struct Settings {
    bool autoCleanEnabled = false;
    std::int64_t autoCleanThresholdGB = 10;  // decimal GB: 1, 5, 10, 20 or 50
    std::int64_t autoCleanMinAgeDays = 0;    // 0, 7, 30 or 90; 0 = any age
    bool smartTriggersEnabled = false;
    std::int64_t smartTriggerMinAgeDays = 0;  // 0, 1, 7 or 30; 0 = any age
    std::optional<ProjectArtifactAutomationPolicy> projectAutomation{};
    std::optional<std::vector<std::string>> projectRoots{};     // as the user entered them
    std::optional<std::vector<std::string>> excludedFolders{};  // from scanning and cleaning
    std::optional<bool> projectMoveToTrash{};  // absent counts as true; false: permanent
    std::optional<bool> networkSpeedTests{};   // absent counts as true

    Settings() = default;
    // The five required fields; every optional field absent.
    Settings(bool autoCleanEnabled, std::int64_t autoCleanThresholdGB,
             std::int64_t autoCleanMinAgeDays, bool smartTriggersEnabled,
             std::int64_t smartTriggerMinAgeDays);

    // One object keyed by field name; absent optionals are left out.
    nlohmann::json toJson() const;
    // Required keys must be present with their exact types; unknown keys
    // and null optionals are ignored. Throws json::DecodeError.
    static Settings fromJson(const nlohmann::json& document);

    friend bool operator==(const Settings&, const Settings&) = default;
};

// <configuration home>/quorvel-linux/automation.json for home (see
// LinuxStateFiles::configHome).
std::string file(const std::string& home);

// The file's settings; nothing when it is missing, a symbolic link,
// unreadable, malformed, or holds an enumerated value outside its set.
// Never throws.
std::optional<Settings> load(const std::string& home);

// Writes the file atomically (folder 0700 when created, file 0600). A
// symbolic link in place of the folder or the file is refused with EACCES
// and left alone. Throws std::system_error.
void save(const Settings& settings, const std::string& home);
}  // namespace LinuxAutomationPreferences

}  // namespace quorvel
