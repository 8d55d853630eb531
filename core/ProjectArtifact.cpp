/*
 * Derives the display texts and the dependency test from an artifact's stored paths, without
 * reading the file system itself.
 */
#include "core/ProjectArtifact.hpp"

#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

// rebuildHint spells out the same five names, so a name added here alone would get the generic
// hint. The array size is also fixed in the declaration.
const char* const ProjectArtifact::kDependencyNames[5] = {"node_modules", "Pods", ".venv", "venv",
                                                          ".tox"};

std::string ProjectArtifact::relativePath() const {
    // The extra one is the separator: "/w/app" has 6 characters, so 7 are dropped from
    // "/w/app/web/node_modules", leaving "web/node_modules". The path must lie below the root, as
    // the prefix is not compared.
    return text::dropGraphemes(path, text::graphemeCount(projectRootPath) + 1);
}

std::string ProjectArtifact::rebuildHint() const {
    std::string name = paths::lastComponent(path);
    if (name == "target") {
        return "Run your usual Cargo / Tauri build. The next build may take longer.";
    }
    if (name == ".build") {
        return "Run your usual Swift build. Dependencies may need to be downloaded again.";
    }
    if (name == "node_modules") {
        return "Run the project's package manager install command (npm, pnpm, Yarn or Bun).";
    }
    if (name == "Pods") {
        return "Run pod install before building again.";
    }
    if (name == ".venv" || name == "venv" || name == ".tox") {
        return "Recreate the environment and reinstall the project's dependencies.";
    }
    return "Run the project's usual build or test command to regenerate these files.";
}

bool ProjectArtifact::isDependency() const {
    std::string name = paths::lastComponent(path);
    for (const char* dependency : kDependencyNames) {
        if (name == dependency) {
            return true;
        }
    }
    return false;
}

}  // namespace quorvel
