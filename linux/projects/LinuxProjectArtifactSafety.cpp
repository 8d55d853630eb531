/*
 * Decides whether a build artifact must be left alone by testing it against a snapshot of
 * development activity and returning the first reason found; no value means that no reason
 * applied. The shorter overload takes a new snapshot for one artifact, and artifact() finds the
 * recognized artifact at a folder path.
 */
#include "linux/projects/LinuxProjectArtifactSafety.hpp"

#include "platform/Paths.hpp"

namespace quorvel {

std::optional<std::string> LinuxProjectArtifactSafety::reasonToSkip(
    const ProjectArtifact& artifact, const LinuxDevelopmentActivity& activity) {
    if (!artifact.isRecognizedDirectory()) {
        return "Artifact changed or is no longer recognized. Rescan before cleaning.";
    }
    // A failed check is itself a reason: with an incomplete process list, finding no match below
    // would prove nothing.
    if (activity.processCheckFailed) {
        return "Running build processes could not be checked.";
    }
    if (activity.unreadableDevelopmentCwd) {
        return "An active development process could not be inspected.";
    }
    auto gitRoot = activity.gitRoots.find(artifact.projectPath);
    const std::vector<std::string> scopes = activity.scopes(artifact);
    for (const auto& process : activity.processes) {
        for (const auto& scope : scopes) {
            if (paths::isInsideOrEqual(process.cwd, scope)) {
                return "Development process " + process.name + " is running in this project.";
            }
        }
    }
    if (gitRoot != activity.gitRoots.end()) {
        if (activity.gitFailed.count(artifact.projectPath) != 0) {
            return "Git-tracked files could not be checked.";
        }
        // Names are compared by last component: if "dist" is tracked for the project, its artifact
        // ending in /dist is kept.
        auto tracked = activity.gitTrackedNames.find(artifact.projectPath);
        if (tracked != activity.gitTrackedNames.end() &&
            tracked->second.count(paths::lastComponent(artifact.path)) != 0) {
            return "Contains Git-tracked files; protected from cleanup.";
        }
    }
    return std::nullopt;
}

std::optional<std::string> LinuxProjectArtifactSafety::reasonToSkip(
    const ProjectArtifact& artifact) {
    return reasonToSkip(artifact, LinuxDevelopmentActivity::current({artifact}));
}

std::optional<ProjectArtifact> LinuxProjectArtifactSafety::artifact(const std::string& folder) {
    std::string path = paths::resolveExistingPrefix(paths::standardize(folder));
    // Discovery starts at the parent, so siblings can turn up too; only an exact path match is
    // returned.
    for (auto& found : ProjectArtifact::discover({paths::parent(path)}, {})) {
        if (found.path == path) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
