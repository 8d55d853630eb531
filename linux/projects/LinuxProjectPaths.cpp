/*
 * Turns candidate folders into the list of project roots and answers questions about single paths.
 * A candidate is trimmed, made canonical, compared with the home, and then judged by one of two
 * tests: privacy for the home's default folders, system location and readability for the rest. The
 * blocked and containment checks work on text alone, so they rely on canonical paths. The others
 * ask the file system, and their answers hold only for the moment of the call.
 */
#include "linux/projects/LinuxProjectPaths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// The order here is the order in which default roots are returned.
const char* const kDefaultRootNames[] = {"Projects", "Projekty", "Developer", "src", "work"};

const std::set<std::string>& blockedExact() {
    static const std::set<std::string> paths = {
        "/",    "/bin", "/sbin", "/usr", "/etc",  "/var",  "/lib",   "/lib64", "/opt",    "/proc",
        "/sys", "/dev", "/boot", "/run", "/root", "/home", "/media", "/mnt",   "/Volumes"};
    return paths;
}

// These also stand in blockedExact(), so the folders themselves stay blocked and only what lies
// below them is let through.
const std::set<std::string>& prefixesWhoseChildrenAreAllowed() {
    static const std::set<std::string> paths = {"/home", "/media", "/mnt", "/Volumes"};
    return paths;
}

}  // namespace

std::optional<std::string> LinuxProjectPaths::canonicalDirectory(const std::string& path) {
    std::string standardized = paths::standardize(path);
    if (standardized.empty() || standardized[0] != '/') {
        return std::nullopt;
    }
    auto resolved = paths::realPath(standardized);
    // A link anywhere on the way makes the two differ: with link pointing to real, /h/link/inner
    // resolves to /h/real/inner and is refused.
    if (!resolved || *resolved != standardized) {
        return std::nullopt;
    }
    struct stat st {};
    // A regular file passes the comparison above, so the type is checked separately.
    if (::lstat(standardized.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return standardized;
}

bool LinuxProjectPaths::isPrivate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::getuid()) {
        return false;
    }
    // 022 is the write bit of group and others: 0755 leaves 0 and passes, 0775 leaves 020 and
    // fails.
    return (st.st_mode & 022) == 0;
}

bool LinuxProjectPaths::canRead(const std::string& path) {
    return ::access(path.c_str(), R_OK | X_OK) == 0;
}

bool LinuxProjectPaths::isBlockedSystemPath(const std::string& path) {
    const auto& blocked = blockedExact();
    if (blocked.count(path) != 0) {
        return true;
    }
    const auto& allowed = prefixesWhoseChildrenAreAllowed();
    return std::any_of(blocked.begin(), blocked.end(), [&](const std::string& e) {
        // Each absolute path lies inside "/", so without this exception everything would be
        // blocked.
        return e != "/" && allowed.count(e) == 0 && paths::isInside(path, e);
    });
}

std::vector<std::string> LinuxProjectPaths::roots(const std::string& home,
                                                  const std::vector<std::string>& additional) {
    // Defaults are built on the resolved home; under a home reached through a link,
    // canonicalDirectory would refuse them all.
    std::string homePath = paths::standardize(paths::realPath(home).value_or(home));
    std::vector<std::string> defaults;
    for (const char* name : kDefaultRootNames) {
        defaults.push_back(paths::join(homePath, name));
    }
    std::vector<std::string> candidates = defaults;
    candidates.insert(candidates.end(), additional.begin(), additional.end());

    std::set<std::string> seen;
    std::vector<std::string> result;
    for (const auto& candidate : candidates) {
        std::string trimmed = text::trim(candidate);
        if (trimmed.empty() || trimmed[0] != '/') {
            continue;
        }
        auto root = canonicalDirectory(trimmed);
        if (!root || *root == homePath) {
            continue;
        }
        // Judged by path, not by source: a default folder repeated among the configured roots
        // still has to be private.
        bool isDefault = std::find(defaults.begin(), defaults.end(), *root) != defaults.end();
        // Defaults skip the system check, so a home below /var keeps its own Projects.
        if (isDefault ? !isPrivate(*root) : (isBlockedSystemPath(*root) || !canRead(*root))) {
            continue;
        }
        // The first occurrence wins, which keeps defaults ahead of configured roots.
        if (seen.insert(*root).second) {
            result.push_back(*root);
        }
    }
    return result;
}

bool LinuxProjectPaths::contains(const std::string& path, const std::vector<std::string>& roots) {
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::string& root) { return paths::isInside(path, root); });
}

}  // namespace quorvel
