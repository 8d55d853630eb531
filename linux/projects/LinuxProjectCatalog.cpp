/*
 * Turns the project artifacts found under the roots into scan rules. Discovery runs first, then
 * one activity snapshot is taken for all artifacts, and the safety check of each artifact reads
 * that shared snapshot to decide whether its rule is actionable.
 */
#include "linux/projects/LinuxProjectCatalog.hpp"

#include <chrono>

#include "linux/base/LinuxThreadTrace.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/projects/LinuxGitListings.hpp"
#include "linux/projects/LinuxProjectArtifactSafety.hpp"
#include "linux/projects/LinuxProjectDiscovery.hpp"
#include "linux/projects/LinuxProjectPaths.hpp"
#include "platform/rt/MapLimit.hpp"

namespace quorvel {

FileScanRule LinuxProjectCatalog::rule(const ProjectArtifact& artifact,
                                       const std::optional<std::string>& reason) {
    // A skip reason does two things: it replaces the rebuild hint as the summary and makes the
    // rule not actionable.
    return FileScanRule("project." + artifact.path, kTool, artifact.relativePath(),
                        reason.value_or(artifact.rebuildHint()), {artifact.path}, false,
                        !reason.has_value(), artifact);
}

std::vector<FileScanRule> LinuxProjectCatalog::rules(
    const std::string& home, const std::vector<std::string>& additionalFolders,
    const std::vector<std::string>& excludedFolders,
    const LinuxDevelopmentActivity::ProjectProgress& projects) {
    LinuxThreadTrace::note("project-rules");
    auto started = std::chrono::system_clock::now();
    std::vector<std::string> roots = LinuxProjectPaths::roots(home, additionalFolders);
    std::vector<ProjectArtifact> artifacts =
        LinuxProjectDiscovery::artifacts(roots, excludedFolders);
    // Must come before the snapshot, which uses the loaded answers; the save must follow it to
    // keep what it added.
    LinuxGitListings::load(home);
    const LinuxDevelopmentActivity activity =
        LinuxDevelopmentActivity::current(artifacts, {}, projects);
    LinuxGitListings::save(home);
    // The checks run side by side but only read the snapshot, so capturing it by reference is
    // enough.
    auto out = mapLimit(artifacts, kRuleLimit, [&activity](const ProjectArtifact& artifact) {
        return rule(artifact, LinuxProjectArtifactSafety::reasonToSkip(artifact, activity));
    });
    LinuxThreadTrace::timing("project-rules", LinuxThreadTrace::millisecondsSince(started));
    return out;
}

std::vector<FileScanRule> LinuxProjectCatalog::rules(const std::string& home,
                                                     const std::string& additionalFolder) {
    std::vector<std::string> additional;
    // An empty string means no extra root and must not be passed on as a path.
    if (!additionalFolder.empty()) {
        additional.push_back(additionalFolder);
    }
    return rules(home, additional, {});
}

}  // namespace quorvel
