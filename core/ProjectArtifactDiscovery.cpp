// The discovery half of ProjectArtifact (declared in ProjectArtifact.hpp): the
// marker tables and the walk that finds artifacts below project roots.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/BuildTimingHistory.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "core/ProjectArtifact.hpp"
#include "platform/DirectoryEntries.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

namespace {

// A root has depth 0 and folders down to depth 8 are listed, so an artifact may itself lie nine
// levels below the root.
constexpr int kMaxDepth = 8;

// Tilde expanded, standardized, links of the existing part resolved.
std::string canonicalPath(const std::string& path) {
    // Roots, exclusions and the recheck of an artifact's path all go through this form, which lets
    // them be compared as plain text.
    return paths::resolveExistingPrefix(paths::standardize(path));
}

// stat follows links, so a marker may be a file, a folder or a link to either. A dangling link, or
// a path that cannot be examined, counts as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The length test must come first: without it the unsigned subtraction would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isXcodeName(std::string_view name) {
    return endsWith(name, ".xcodeproj") || endsWith(name, ".xcworkspace");
}

bool holdsXcodeProject(const std::string& folder) {
    // Only names are compared, not entry types. A folder that cannot be listed counts as holding
    // no project.
    auto names = paths::listFolder(folder);
    return names && std::any_of(names->begin(), names->end(),
                                [](const std::string& n) { return isXcodeName(n); });
}

// The extension of a file name: what follows its last ".", unless that dot
// starts the name.
std::string_view extensionOf(std::string_view name) {
    std::size_t dot = name.find_last_of('.');
    // "Tool.app" gives "app" and "a.tar.gz" gives "gz", while ".app" and "README" give an empty
    // view. The view points into the caller's text.
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

bool hasMarker(std::string_view name, const std::string& directory,
               const std::vector<std::string>& required) {
    // The required names are alternatives, so one of them is enough.
    for (const auto& marker : required) {
        if (exists(paths::join(directory, marker))) {
            return true;
        }
    }
    // Xcode projects carry names of their own, which a fixed table cannot list; this needs a
    // folder listing and is tried last.
    return name == "build" && holdsXcodeProject(directory);
}

// One search over a set of roots. The constructor orders the roots and notes which are projects
// themselves, run walks each of them, and visit collects artifacts by path. Roots and exclusions
// must already be canonical, because paths are compared and cut as text.
class Discovery {
public:
    Discovery(std::vector<std::string> roots, std::vector<std::string> excluded)
        : roots_(std::move(roots)), excluded_(std::move(excluded)) {
        // Shortest first puts an outer root ahead of the roots inside it, and projectRoot takes
        // the first match. Roots of equal length keep the caller's order.
        std::stable_sort(roots_.begin(), roots_.end(),
                         [](const std::string& a, const std::string& b) {
                             return text::graphemeCount(a) < text::graphemeCount(b);
                         });
        const auto& rootMarkers = ProjectArtifact::projectRootMarkers();
        for (const auto& root : roots_) {
            bool marked =
                std::any_of(rootMarkers.begin(), rootMarkers.end(),
                            [&](const std::string& m) { return exists(paths::join(root, m)); });
            if (marked || holdsXcodeProject(root)) {
                projectRoots_.insert(root);
            }
        }
    }

    std::vector<ProjectArtifact> run() {
        for (const auto& root : roots_) {
            // A root nested in another still starts at depth 0 and so may reach deeper than the
            // outer walk did.
            visit(root, 0);
        }
        std::vector<ProjectArtifact> out;
        out.reserve(found_.size());
        for (auto& [path, artifact] : found_) {
            // The artifacts are moved out of found_, so run can give its result only once.
            out.push_back(std::move(artifact));
        }
        return out;  // std::map keeps them ordered by path
    }

private:
    void visit(const std::string& directory, int depth) {
        // Cancellation ends the walk but keeps what was found before it. The exclusion test here
        // serves the roots; subfolders have been tested by the loop below.
        if (depth > kMaxDepth || rt::isCancelled() ||
            DiskUsageCalculator::isExcluded(directory, excluded_)) {
            return;
        }
        // A folder is listed again only when reached at a smaller depth. With roots /a and /a/b, b
        // is first seen at depth 1 and then at 0, so it is walked again, as its subfolders may now
        // go one level further.
        if (auto seen = listed_.find(directory); seen != listed_.end() && seen->second <= depth) {
            return;
        }
        auto entries = paths::listEntries(directory);
        // An unreadable folder is passed over without ending the search.
        if (!entries) {
            return;
        }
        listed_[directory] = depth;
        for (const auto& entry : *entries) {
            // Not following links keeps the walk inside the root and free of cycles.
            if (!entry.isDirectory || entry.isSymbolicLink) {
                continue;
            }
            // The folder is canonical and the entry is no link, so this is the
            // entry's canonical path.
            std::string candidate = paths::join(directory, entry.name);
            // Needed before the artifact test, since artifacts are recorded without a visit of
            // their own.
            if (DiskUsageCalculator::isExcluded(candidate, excluded_)) {
                continue;
            }
            const std::string& name = entry.name;
            if (const auto* required = ProjectArtifact::markerNames(name)) {
                if (hasMarker(name, directory, *required)) {
                    // A folder walked twice writes to the same key, so each artifact is reported
                    // once.
                    found_[candidate] =
                        ProjectArtifact(candidate, directory, projectRoot(directory));
                }
                continue;  // nothing below an artifact name is searched
            }
            std::string_view extension = extensionOf(name);
            // Comes after the artifact test, otherwise hidden artifact names such as ".venv" would
            // be dropped here. The comparison is case-sensitive.
            if (name[0] == '.' || name == "vendor" || extension == "app" ||
                extension == "quorvel") {
                continue;
            }
            visit(candidate, depth + 1);
        }
    }

    // Names the project a folder belongs to: the root if that is a project itself, otherwise the
    // first folder below the root. With an unmarked root /P, /P/alpha/web belongs to /P/alpha;
    // with a marker in /P it belongs to /P.
    std::string projectRoot(const std::string& directory) const {
        auto root = std::find_if(roots_.begin(), roots_.end(), [&](const std::string& r) {
            return paths::isInsideOrEqual(directory, r);
        });
        if (root == roots_.end()) {
            return directory;
        }
        if (projectRoots_.count(*root) != 0 || directory == *root) {
            return *root;
        }
        // Cuts the root and its slash: for /P three characters go and "alpha/web" is left. The
        // root "/" already ends in its slash, so only one goes.
        std::string rest = directory.substr(*root == "/" ? 1 : root->size() + 1);
        auto pieces = paths::components(rest);
        if (pieces.empty()) {
            return *root;
        }
        return paths::join(*root, pieces.front());
    }

    std::vector<std::string> roots_;
    std::vector<std::string> excluded_;
    std::set<std::string> projectRoots_;
    // The smallest depth at which each folder has been listed.
    std::unordered_map<std::string, int> listed_;
    std::map<std::string, ProjectArtifact> found_;
};

}  // namespace

const ProjectArtifact::MarkerTable& ProjectArtifact::markers() {
    // Folder name on the left, alternative markers on the right. Built on first use and kept for
    // the life of the program, so pointers into it stay valid.
    static const MarkerTable table = {
        {"node_modules", {"package.json"}},
        {"Pods", {"Podfile"}},
        {"target", {"Cargo.toml"}},
        {".build", {"Package.swift"}},
        {"build", {"build.gradle", "build.gradle.kts", "CMakeLists.txt", "pubspec.yaml"}},
        {".venv", {"pyproject.toml", "requirements.txt", "Pipfile", "poetry.lock"}},
        {"venv", {"pyproject.toml", "requirements.txt", "Pipfile", "poetry.lock"}},
        {".next", {"package.json"}},
        {".turbo", {"package.json", "turbo.json"}},
        {".nuxt", {"package.json"}},
        {".gradle", {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}},
        {"__pycache__", {"pyproject.toml", "requirements.txt", "setup.py", "Pipfile"}},
        {".pytest_cache", {"pyproject.toml", "pytest.ini", "setup.cfg", "setup.py", "tox.ini"}},
        {".mypy_cache", {"pyproject.toml", "mypy.ini", "setup.cfg"}},
        {".tox", {"tox.ini", "pyproject.toml"}},
        {"dist", {"package.json", "tsconfig.json", "pyproject.toml", "setup.py", "Cargo.toml"}},
        {".dart_tool", {"pubspec.yaml"}},
        {".cxx", {"CMakeLists.txt", "build.gradle", "build.gradle.kts"}},
        {"coverage",
         {"package.json", "pyproject.toml", "jest.config.js", "vitest.config.ts", ".coveragerc"}},
    };
    return table;
}

const std::vector<std::string>* ProjectArtifact::markerNames(std::string_view folderName) {
    for (const auto& [name, required] : markers()) {
        if (name == folderName) {
            return &required;
        }
    }
    // Null means that the name is no artifact name at all, whatever lies beside it.
    return nullptr;
}

const std::vector<std::string>& ProjectArtifact::projectRootMarkers() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& entry : markers()) {
            for (const auto& marker : entry.second) {
                // Many markers serve several folder names; each is kept once, in the order of its
                // first appearance.
                if (std::find(out.begin(), out.end(), marker) == out.end()) {
                    out.push_back(marker);
                }
            }
        }
        // These mark a root as a project but make no folder an artifact. They are added without a
        // duplicate check, so a name already in the table must not be repeated here.
        for (const char* extra :
             {".git", "go.mod", "composer.json", "pom.xml", "Gemfile", "Dockerfile"}) {
            out.emplace_back(extra);
        }
        return out;
    }();
    return names;
}

std::vector<ProjectArtifact> ProjectArtifact::discover(const std::vector<std::string>& roots,
                                                       const std::vector<std::string>& excluding) {
    std::vector<std::string> excluded;
    excluded.reserve(excluding.size());
    for (const auto& path : excluding) {
        excluded.push_back(canonicalPath(path));
    }
    std::vector<std::string> canonicalRoots;
    canonicalRoots.reserve(roots.size());
    for (const auto& root : roots) {
        canonicalRoots.push_back(canonicalPath(root));
    }
    std::vector<ProjectArtifact> artifacts =
        Discovery(std::move(canonicalRoots), std::move(excluded)).run();
    std::string home = paths::homeFolder();
    // Runs after the walk, so a search that finds nothing captures nothing.
    for (const auto& artifact : artifacts) {
        BuildTimingHistory::capture(artifact, home);
    }
    return artifacts;
}

bool ProjectArtifact::isRecognizedDirectory() const {
    // Refuses spellings such as "/p/./target" and paths that lead through a link. A missing path
    // can pass this test, as only the existing part is resolved, and is caught by lstat next.
    if (path.empty() || canonicalPath(path) != path) {
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    // The markers are looked up in projectPath, which therefore has to be the folder that really
    // holds the artifact.
    if (paths::parent(path) != projectPath) {
        return false;
    }
    std::string name = paths::lastComponent(path);
    const auto* required = markerNames(name);
    return required != nullptr && hasMarker(name, projectPath, *required);
}

}  // namespace quorvel
