/*
 * Decides whether a project artifact may be cleaned automatically. allows applies the settings
 * alone; shouldClean adds the free space and the artifact's age, which a caller can obtain from
 * latestModification. Missing or unreadable facts lead to a refusal. toJson and fromJson carry the
 * settings, and loaded values skip the constructor's adjustments, so allows checks the ranges
 * again.
 */
#include "core/ProjectArtifactAutomationPolicy.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "platform/Paths.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

namespace {

constexpr std::int64_t kBytesPerGB = 1000000000;
constexpr double kSecondsPerDay = 86400;

Date modificationDate(const struct stat& st) {
    // Whole seconds and nanoseconds are combined: 1 s and 500000000 ns give 1.5.
    return Date::fromUnix(static_cast<double>(st.st_mtim.tv_sec) +
                          static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

}  // namespace

ProjectArtifactAutomationPolicy::ProjectArtifactAutomationPolicy(
    bool enabled, std::int64_t freeSpaceThresholdGB, std::int64_t idleDays,
    bool includeDependencies, bool selectedProjectsOnly,
    const std::vector<std::string>& selectedProjectPaths)
    : enabled(enabled),
      freeSpaceThresholdGB(std::clamp<std::int64_t>(freeSpaceThresholdGB, 1, 500)),
      idleDays(std::max<std::int64_t>(idleDays, 1)),
      includeDependencies(includeDependencies),
      selectedProjectsOnly(selectedProjectsOnly) {
    for (const auto& path : selectedProjectPaths) {
        // Paths are normalised once here because allows compares them with projectRootPath as
        // exact text.
        this->selectedProjectPaths.push_back(
            paths::resolveExistingPrefix(paths::standardize(path)));
    }
}

bool ProjectArtifactAutomationPolicy::allows(const ProjectArtifact& artifact) const {
    if (!enabled || freeSpaceThresholdGB < 1 || freeSpaceThresholdGB > 500 || idleDays < 1 ||
        idleDays > 36500) {
        return false;
    }
    if (!includeDependencies && artifact.isDependency()) {
        return false;
    }
    if (selectedProjectsOnly) {
        // With an empty selection nothing matches, so no artifact is allowed.
        return std::find(selectedProjectPaths.begin(), selectedProjectPaths.end(),
                         artifact.projectRootPath) != selectedProjectPaths.end();
    }
    return true;
}

bool ProjectArtifactAutomationPolicy::shouldClean(const ProjectArtifact& artifact,
                                                  std::optional<std::int64_t> availableBytes,
                                                  std::optional<Date> latestModification,
                                                  Date now) const {
    // allows comes first because it also limits the threshold to 500, which keeps the
    // multiplication below far from overflowing.
    if (!allows(artifact) || !availableBytes || *availableBytes < 0) {
        return false;
    }
    // Space equal to the threshold is still enough: with a threshold of 20, cleaning needs fewer
    // than 20000000000 bytes available.
    if (*availableBytes >= freeSpaceThresholdGB * kBytesPerGB || !latestModification) {
        return false;
    }
    Date idleSince{now.sinceReferenceDate - static_cast<double>(idleDays) * kSecondsPerDay};
    // The comparison is strict: with 30 idle days, a change exactly 2592000 seconds ago does not
    // qualify yet.
    return *latestModification < idleSince;
}

// Finds the newest modification time in the whole tree with an explicit stack of folders. A failed
// lstat or listing, or a cancellation, gives nullopt rather than a partial answer, since an unseen
// newer file would make the artifact look idle; shouldClean treats nullopt as a refusal.
std::optional<Date> ProjectArtifactAutomationPolicy::latestModification(
    const ProjectArtifact& artifact) {
    if (!artifact.isRecognizedDirectory()) {
        return std::nullopt;
    }
    struct stat st {};
    // lstat describes a link itself instead of its target, so a path that is now a link is turned
    // down.
    if (::lstat(artifact.path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
        return std::nullopt;
    }
    Date newest = modificationDate(st);
    std::vector<std::string> folders{artifact.path};
    while (!folders.empty()) {
        std::string folder = std::move(folders.back());
        folders.pop_back();
        auto names = paths::listFolder(folder);
        if (!names) {
            return std::nullopt;
        }
        for (const auto& name : *names) {
            if (rt::isCancelled()) {
                return std::nullopt;
            }
            std::string path = paths::join(folder, name);
            if (::lstat(path.c_str(), &st) != 0) {
                return std::nullopt;
            }
            // Links are neither dated nor followed, which keeps the walk inside the artifact and
            // free of link cycles.
            if (S_ISLNK(st.st_mode)) {
                continue;
            }
            // Folders count as well as files, so adding or removing an entry makes the tree recent
            // even if the remaining files are old.
            newest = std::max(newest, modificationDate(st));
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(std::move(path));
            }
        }
    }
    return newest;
}

// The keys must stay the same as those fromJson reads.
nlohmann::json ProjectArtifactAutomationPolicy::toJson() const {
    return {{"enabled", enabled},
            {"freeSpaceThresholdGB", freeSpaceThresholdGB},
            {"idleDays", idleDays},
            {"includeDependencies", includeDependencies},
            {"selectedProjectsOnly", selectedProjectsOnly},
            {"selectedProjectPaths", selectedProjectPaths}};
}

ProjectArtifactAutomationPolicy ProjectArtifactAutomationPolicy::fromJson(
    const json::Value& value) {
    // Values are taken as stored, without clamping or path normalisation: a threshold of 900 stays
    // 900 and makes allows refuse everything.
    ProjectArtifactAutomationPolicy policy;
    policy.enabled = value.boolean("enabled");
    policy.freeSpaceThresholdGB = value.int64("freeSpaceThresholdGB");
    policy.idleDays = value.int64("idleDays");
    policy.includeDependencies = value.boolean("includeDependencies");
    policy.selectedProjectsOnly = value.boolean("selectedProjectsOnly");
    json::Value list = value.at("selectedProjectPaths");
    for (std::size_t i = 0; i < list.size(); ++i) {
        policy.selectedProjectPaths.push_back(list[i].asString());
    }
    return policy;
}

}  // namespace quorvel
