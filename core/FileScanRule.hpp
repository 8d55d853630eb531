#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ProjectArtifact.hpp"

namespace quorvel {

// One cleanable location. Identity is id; rules are not compared as a whole.
struct FileScanRule {
    std::string id;       // dotted, family first ("node.npm")
    std::string tool;     // display group
    std::string name;     // row title
    std::string summary;  // one line under the title
    // Path patterns, each may start with "~" and hold "*" in any component;
    // ignored when projectArtifact is present.
    std::vector<std::string> patterns;
    bool defaultSelected = false;
    // A rebuildable project folder; its path is then the rule's only location.
    std::optional<ProjectArtifact> projectArtifact;
    bool isActionable = true;  // false for rows shown for information only

    FileScanRule() = default;
    // Note the parameter order: isActionable comes before projectArtifact.
    FileScanRule(std::string id, std::string tool, std::string name, std::string summary,
                 std::vector<std::string> patterns, bool defaultSelected, bool isActionable = true,
                 std::optional<ProjectArtifact> projectArtifact = std::nullopt)
        : id(std::move(id)),
          tool(std::move(tool)),
          name(std::move(name)),
          summary(std::move(summary)),
          patterns(std::move(patterns)),
          defaultSelected(defaultSelected),
          projectArtifact(std::move(projectArtifact)),
          isActionable(isActionable) {}
};

}  // namespace quorvel
