#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ProjectArtifact.hpp"

namespace quorvel {

// Project artifacts under the project roots, walked in parallel on the global
// worker queue.
struct LinuxProjectDiscovery {
    static constexpr int kRootLimit = 8;     // roots in progress at a time
    static constexpr int kProjectLimit = 8;  // projects of one root at a time

    // Every artifact below the roots ("~" allowed), ordered by path; excluding
    // goes to the core discovery unchanged. Nested roots are walked together
    // in one core discovery (whose order is kept); a root that is a plain folder
    // of projects is walked one project at a time. A walk that has started runs
    // to its end. Blocks the calling task; never fails.
    static std::vector<ProjectArtifact> artifacts(const std::vector<std::string>& roots,
                                                  const std::vector<std::string>& excluding);

    // The projects of a root that is a plain folder of projects: every folder
    // left after the skips is a project folder. Nothing when the root is a
    // project itself, cannot be listed, holds no such folder or holds one that
    // is not a project.
    static std::optional<std::vector<std::string>> projectChildren(const std::string& root);
    // The folder holds a project marker entry or an Xcode project.
    static bool isProjectDirectory(const std::string& folder);
};

}  // namespace quorvel
