/*
 * Keeps the automation settings in a JSON file below the configuration folder. Saving turns a
 * Settings object into JSON and hands the text to the state-file helper; loading goes the other
 * way and then checks three numbers against fixed lists. A load gives either a complete, accepted
 * set of settings or nothing, so a caller never sees part of a file. Optional settings stay unset
 * through both directions when they were never chosen.
 */
#include "linux/automation/LinuxAutomationPreferences.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "linux/automation/LinuxStateFiles.hpp"
#include "platform/Json.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

template <std::size_t N>
bool isOneOf(std::int64_t value, const std::array<std::int64_t, N>& allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Keeps a missing list apart from an empty one: no key gives nothing, while [] gives an empty
// vector.
std::optional<std::vector<std::string>> textList(const json::Value& object, std::string_view key) {
    std::optional<json::Value> list = object.find(key);
    if (!list) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        out.push_back((*list)[i].asString());
    }
    return out;
}

}  // namespace

// Takes just the five required settings; the optional ones are assigned afterwards, as fromJson
// does.
LinuxAutomationPreferences::Settings::Settings(bool autoCleanEnabled,
                                               std::int64_t autoCleanThresholdGB,
                                               std::int64_t autoCleanMinAgeDays,
                                               bool smartTriggersEnabled,
                                               std::int64_t smartTriggerMinAgeDays)
    : autoCleanEnabled(autoCleanEnabled),
      autoCleanThresholdGB(autoCleanThresholdGB),
      autoCleanMinAgeDays(autoCleanMinAgeDays),
      smartTriggersEnabled(smartTriggersEnabled),
      smartTriggerMinAgeDays(smartTriggerMinAgeDays) {}

nlohmann::json LinuxAutomationPreferences::Settings::toJson() const {
    // Each element is a pair that begins with a string, which is why nlohmann builds an object
    // here and not an array.
    nlohmann::json out = {
        {"autoCleanEnabled", autoCleanEnabled},
        {"autoCleanThresholdGB", autoCleanThresholdGB},
        {"autoCleanMinAgeDays", autoCleanMinAgeDays},
        {"smartTriggersEnabled", smartTriggersEnabled},
        {"smartTriggerMinAgeDays", smartTriggerMinAgeDays},
    };
    if (projectAutomation) {
        out["projectAutomation"] = projectAutomation->toJson();
    }
    if (projectRoots) {
        out["projectRoots"] = *projectRoots;
    }
    if (excludedFolders) {
        out["excludedFolders"] = *excludedFolders;
    }
    // Tests whether a choice was made, not what it was: a stored false is written as false, and
    // only an unset value leaves the key out. The same goes for networkSpeedTests.
    if (projectMoveToTrash) {
        out["projectMoveToTrash"] = *projectMoveToTrash;
    }
    if (networkSpeedTests) {
        out["networkSpeedTests"] = *networkSpeedTests;
    }
    return out;
}

// Reads the same keys that toJson writes, so a key renamed in one must be renamed in the other.
LinuxAutomationPreferences::Settings LinuxAutomationPreferences::Settings::fromJson(
    const nlohmann::json& document) {
    json::Value root(document);
    Settings out(root.boolean("autoCleanEnabled"), root.int64("autoCleanThresholdGB"),
                 root.int64("autoCleanMinAgeDays"), root.boolean("smartTriggersEnabled"),
                 root.int64("smartTriggerMinAgeDays"));
    if (std::optional<json::Value> policy = root.find("projectAutomation")) {
        out.projectAutomation = ProjectArtifactAutomationPolicy::fromJson(*policy);
    }
    out.projectRoots = textList(root, "projectRoots");
    out.excludedFolders = textList(root, "excludedFolders");
    out.projectMoveToTrash = root.optionalBoolean("projectMoveToTrash");
    out.networkSpeedTests = root.optionalBoolean("networkSpeedTests");
    return out;
}

std::string LinuxAutomationPreferences::file(const std::string& home) {
    return paths::join(LinuxStateFiles::configHome(home), "quorvel-linux/automation.json");
}

std::optional<LinuxAutomationPreferences::Settings> LinuxAutomationPreferences::load(
    const std::string& home) {
    // A symbolic link in place of the file reads as nothing.
    std::optional<std::string> text = LinuxStateFiles::readRegularFile(file(home));
    if (!text) {
        return std::nullopt;
    }
    Settings settings;
    // Text that is not JSON, or whose fields make the reading throw, counts as no settings at all.
    try {
        settings = Settings::fromJson(json::parse(*text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // One number outside its list rejects the whole file, not just that field. A threshold of 15
    // gives nothing, and so does a clean age of 1, although 1 is allowed as a trigger age.
    static constexpr std::array<std::int64_t, 5> kThresholds{1, 5, 10, 20, 50};
    static constexpr std::array<std::int64_t, 4> kCleanAges{0, 7, 30, 90};
    static constexpr std::array<std::int64_t, 4> kTriggerAges{0, 1, 7, 30};
    if (!isOneOf(settings.autoCleanThresholdGB, kThresholds) ||
        !isOneOf(settings.autoCleanMinAgeDays, kCleanAges) ||
        !isOneOf(settings.smartTriggerMinAgeDays, kTriggerAges)) {
        return std::nullopt;
    }
    return settings;
}

// The numbers are not checked here, so they must come from the lists in load to be read back. The
// text is complete before the write begins: if dump throws, as it does for a string that is not
// valid UTF-8, the old file is untouched.
void LinuxAutomationPreferences::save(const Settings& settings, const std::string& home) {
    // The file is renamed over the old one, so a reader sees the old or the
    // new content whole.
    LinuxStateFiles::writeRefusingLinks(file(home), settings.toJson().dump());
}

}  // namespace quorvel
