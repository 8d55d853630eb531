/*
 * Decides whether a scan rule's locations overlap the folders a user excluded. The constructor
 * stores each absolute entry in its written and resolved forms. For a rule, the patterns are
 * expanded, brought into the same forms and compared with the stored folders until one pair
 * overlaps.
 */
#include "linux/scan/LinuxExcludedFolders.hpp"

#include <utility>

#include "core/PathResolver.hpp"
#include "platform/Paths.hpp"

namespace quorvel {

namespace {

// A path as written and with its links resolved: a link inside an excluded
// folder is as excluded as a link into one.
std::vector<std::string> forms(const std::string& path) {
    std::vector<std::string> out{paths::standardize(path)};
    std::string resolved = paths::resolveExistingPrefix(path);
    if (resolved != out.front()) {
        out.push_back(std::move(resolved));
    }
    return out;
}

}  // namespace

LinuxExcludedFolders::LinuxExcludedFolders(const std::vector<std::string>& excluded) {
    for (const auto& entry : excluded) {
        // Relative entries and ones that start with "~" are dropped, not expanded.
        if (entry.starts_with('/')) {
            for (auto& form : forms(entry)) {
                folders_.push_back(std::move(form));
            }
        }
    }
}

bool LinuxExcludedFolders::touches(const FileScanRule& rule) const {
    if (folders_.empty()) {
        return false;
    }
    for (const auto& pattern : rule.patterns) {
        for (const auto& expanded : PathResolver::expand(pattern)) {
            for (const auto& path : forms(expanded)) {
                for (const auto& folder : folders_) {
                    // Both directions count: with /a/b excluded, a rule on /a/b/c works inside it
                    // and a rule on /a would take it along.
                    if (paths::isInsideOrEqual(path, folder) || paths::isInside(folder, path)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace quorvel
