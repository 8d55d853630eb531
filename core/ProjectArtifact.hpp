#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quorvel {

// A folder inside a software project that the project's own tools recreate
// (dependencies, build output, tool caches).
struct ProjectArtifact {
    std::string path;             // canonical path of the artifact folder
    std::string projectPath;      // the folder that directly holds it and its marker file
    std::string projectRootPath;  // the project it belongs to (a first-level folder of the root, or
                                  // the root)

    ProjectArtifact() = default;
    ProjectArtifact(std::string path, std::string projectPath, std::string projectRootPath)
        : path(std::move(path)),
          projectPath(std::move(projectPath)),
          projectRootPath(std::move(projectRootPath)) {}

    // path without the project root and its separator, counted in user-perceived
    // characters.
    std::string relativePath() const;
    // One sentence telling how the folder comes back.
    std::string rebuildHint() const;
    // The folder name is one of the dependency names.
    bool isDependency() const;

    static const char* const kDependencyNames[5];

    friend bool operator==(const ProjectArtifact&, const ProjectArtifact&) = default;
};

}  // namespace quorvel

template <>
struct std::hash<quorvel::ProjectArtifact> {
    std::size_t operator()(const quorvel::ProjectArtifact& a) const noexcept {
        std::size_t h = std::hash<std::string>{}(a.path);
        h = h * 31 + std::hash<std::string>{}(a.projectPath);
        h = h * 31 + std::hash<std::string>{}(a.projectRootPath);
        return h;
    }
};
