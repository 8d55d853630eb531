#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    // Artifact folder name -> marker names, one of which must exist beside the
    // folder (file or folder, links followed). In table order.
    using MarkerTable = std::vector<std::pair<std::string, std::vector<std::string>>>;
    static const MarkerTable& markers();
    // The marker names of an artifact folder name; nullptr for other names.
    static const std::vector<std::string>* markerNames(std::string_view folderName);
    // Names whose presence makes a scanned root a project of its own.
    static const std::vector<std::string>& projectRootMarkers();

    // Every artifact below the roots ("~" allowed), skipping the subtrees of
    // excluding, ordered by path. A parent folder is searched at most 8 levels
    // below its root; artifact folders, hidden folders, "vendor" and bundles
    // ending in ".app" or ".quorvel" are never entered; links are never
    // followed. Records the build time of each artifact found. Blocking; never
    // fails; returns what it found so far once the calling task is cancelled.
    static std::vector<ProjectArtifact> discover(const std::vector<std::string>& roots,
                                                 const std::vector<std::string>& excluding);

    // The folder still exists at path, unlinked, and would be recognised again
    // there beside its marker. Reads the file system on each call.
    bool isRecognizedDirectory() const;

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
