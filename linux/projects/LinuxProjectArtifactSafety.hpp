#pragma once

#include <optional>
#include <string>

#include "core/ProjectArtifact.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"

namespace quorvel {

// Whether removing a project artifact could hurt work in progress. Every
// cleaning path asks again right before it touches anything.
struct LinuxProjectArtifactSafety {
    // The first reason the artifact must not be cleaned, quoted for the user,
    // or nothing when it may be. Facts the snapshot could not establish refuse
    // the artifact.
    static std::optional<std::string> reasonToSkip(const ProjectArtifact& artifact,
                                                   const LinuxDevelopmentActivity& activity);
    // The same against a fresh snapshot taken for this artifact alone. Blocks
    // the calling task.
    static std::optional<std::string> reasonToSkip(const ProjectArtifact& artifact);
    // The artifact at exactly this folder when the core discovery, run on its
    // parent folder, still recognises it there. Blocking; nothing once the
    // calling task is cancelled.
    static std::optional<ProjectArtifact> artifact(const std::string& folder);
};

}  // namespace quorvel
