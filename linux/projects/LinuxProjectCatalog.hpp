#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/ProjectArtifact.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"

namespace quorvel {

// One scan rule per project artifact under the project roots. A rule is
// actionable only when the artifact safety checks give no reason; a refused
// artifact is still listed, its reason as summary. Never selected by default.
struct LinuxProjectCatalog {
    static constexpr int kRuleLimit = 8;                       // safety checks at a time
    static constexpr const char* kTool = "Project Artifacts";  // every rule's tool family

    // Roots from LinuxProjectPaths::roots(home, additionalFolders); rules in
    // artifact path order. Writes the trace note and timing line
    // "project-rules". Tells projects how many of the projects found are
    // checked against Git. The Git answers of the home's file serve the
    // checks, and what they learnt goes back to it (LinuxGitListings).
    // Blocks the calling task; never fails.
    static std::vector<FileScanRule> rules(
        const std::string& home, const std::vector<std::string>& additionalFolders,
        const std::vector<std::string>& excludedFolders,
        const LinuxDevelopmentActivity::ProjectProgress& projects = {});
    // The same with one configured root (none when empty), nothing excluded.
    static std::vector<FileScanRule> rules(const std::string& home,
                                           const std::string& additionalFolder);

    // The rule of one artifact with its skip reason, if any.
    static FileScanRule rule(const ProjectArtifact& artifact,
                             const std::optional<std::string>& reason);
};

}  // namespace quorvel
