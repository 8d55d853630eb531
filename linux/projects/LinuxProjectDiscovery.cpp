/*
 * Finds project artifacts by splitting the roots into separate walks of the core discovery where
 * that cannot lose results. Roots are first resolved and made unique. If one lies inside another,
 * a single walk takes them all; otherwise each root is walked by itself, or project by project
 * when projectChildren can split it. The partial lists are then merged into one, ordered by path.
 * Disk work goes through the worker queue while the calling task waits.
 */
#include "linux/projects/LinuxProjectDiscovery.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "platform/DirectoryEntries.hpp"
#include "platform/Paths.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"
#include "platform/rt/MapLimit.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

namespace {

// Used here only to pass over folders when a root is split; which folders are artifacts is decided
// by the core discovery.
const std::set<std::string>& artifactNames() {
    static const std::set<std::string> names = {
        "node_modules", "Pods",        "target",        "build",       ".build",
        ".venv",        "venv",        ".next",         ".turbo",      ".nuxt",
        ".gradle",      "__pycache__", ".pytest_cache", ".mypy_cache", ".tox",
        "dist",         ".dart_tool",  ".cxx",          "coverage"};
    return names;
}

const std::set<std::string>& projectMarkers() {
    static const std::set<std::string> names = {
        "package.json",     "Podfile",        "Cargo.toml",   "Package.swift",  "build.gradle",
        "build.gradle.kts", "CMakeLists.txt", "pubspec.yaml", "pyproject.toml", "requirements.txt",
        "Pipfile",          "poetry.lock",    "turbo.json",   "tox.ini",        "setup.py",
        "pytest.ini",       "setup.cfg",      "mypy.ini",     "tsconfig.json",  "jest.config.js",
        "vitest.config.ts", ".coveragerc",    ".git",         "go.mod",         "composer.json",
        "pom.xml",          "Gemfile",        "Dockerfile"};
    return names;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The text after the last dot: "Tool.app" gives "app", while ".app" and a name without a dot give
// nothing, because a leading dot marks a hidden name.
std::string_view extensionOf(std::string_view name) {
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

// The core discovery on the worker queue. It runs there detached from the
// caller's cancellation: a walk that has started finishes.
std::vector<ProjectArtifact> discoverOffCaller(std::vector<std::string> roots,
                                               const std::vector<std::string>& excluding) {
    // Capturing by reference works because the call returns the result, so both lists outlive the
    // walk.
    return LinuxBackgroundWork::offCaller([&roots, &excluding] {
        // A fresh token replaces the caller's for this scope, so cancelling the caller does not
        // reach the walk.
        rt::TaskScope detached{rt::CancellationToken()};
        return ProjectArtifact::discover(roots, excluding);
    });
}

}  // namespace

bool LinuxProjectDiscovery::isProjectDirectory(const std::string& folder) {
    // A folder that cannot be listed counts as no project, which in projectChildren makes the root
    // be walked whole.
    auto names = paths::listFolder(folder);
    if (!names) {
        return false;
    }
    const auto& markers = projectMarkers();
    return std::any_of(names->begin(), names->end(), [&](const std::string& name) {
        return markers.count(name) != 0 || endsWith(name, ".xcodeproj") ||
               endsWith(name, ".xcworkspace");
    });
}

std::optional<std::vector<std::string>> LinuxProjectDiscovery::projectChildren(
    const std::string& root) {
    // A project root may hold artifacts directly below it, which walks of its children alone would
    // miss.
    if (isProjectDirectory(root)) {
        return std::nullopt;
    }
    auto entries = paths::listEntries(root);
    if (!entries) {
        return std::nullopt;
    }
    std::vector<std::string> children;
    for (const auto& entry : *entries) {
        if (!entry.isDirectory || entry.isSymbolicLink) {
            continue;
        }
        const std::string& name = entry.name;
        std::string_view extension = extensionOf(name);
        if (name[0] == '.' || name == "vendor" || extension == "app" || extension == "quorvel" ||
            artifactNames().count(name) != 0) {
            continue;
        }
        std::string child = paths::join(root, name);
        if (!isProjectDirectory(child)) {
            // One ordinary folder is enough to give up the split: walking just the projects beside
            // it would lose any artifacts deeper inside it.
            return std::nullopt;
        }
        children.push_back(std::move(child));
    }
    if (children.empty()) {
        return std::nullopt;
    }
    return children;
}

std::vector<ProjectArtifact> LinuxProjectDiscovery::artifacts(
    const std::vector<std::string>& roots, const std::vector<std::string>& excluding) {
    std::set<std::string> unique;
    for (const auto& root : roots) {
        // Different spellings of one folder, such as through a symbolic link, become equal here,
        // so the set keeps it once.
        unique.insert(paths::resolveExistingPrefix(paths::standardize(root)));
    }
    std::vector<std::string> sorted(unique.begin(), unique.end());
    if (sorted.empty()) {
        return {};
    }
    // Each root is also compared with itself, so splitting relies on isInside being false for
    // equal paths.
    bool nested = std::any_of(sorted.begin(), sorted.end(), [&](const std::string& a) {
        return std::any_of(sorted.begin(), sorted.end(),
                           [&](const std::string& b) { return paths::isInside(a, b); });
    });
    if (nested) {
        // With ~/code and ~/code/app as roots, separate walks would cover app twice.
        return discoverOffCaller(sorted, excluding);
    }

    auto perRoot = mapLimit(sorted, kRootLimit, [&excluding](const std::string& root) {
        auto children = LinuxBackgroundWork::offCaller([&root] { return projectChildren(root); });
        if (!children) {
            return discoverOffCaller({root}, excluding);
        }
        // This limit applies within one root, so 8 roots with 8 projects each can have 64 walks
        // requested at once.
        auto perChild = mapLimit(*children, kProjectLimit, [&excluding](const std::string& child) {
            return discoverOffCaller({child}, excluding);
        });
        std::vector<ProjectArtifact> found;
        for (auto& list : perChild) {
            found.insert(found.end(), std::make_move_iterator(list.begin()),
                         std::make_move_iterator(list.end()));
        }
        return found;
    });

    // The map both sorts by path and keeps one artifact for a path, so the result does not depend
    // on which walk ended first.
    std::map<std::string, ProjectArtifact> byPath;
    for (auto& list : perRoot) {
        for (auto& artifact : list) {
            byPath.insert_or_assign(artifact.path, std::move(artifact));
        }
    }
    std::vector<ProjectArtifact> out;
    out.reserve(byPath.size());
    for (auto& [path, artifact] : byPath) {
        out.push_back(std::move(artifact));
    }
    return out;
}

}  // namespace quorvel
