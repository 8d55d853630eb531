#include "linux/scan/LinuxScanEngine.hpp"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <utility>

#include "core/DiskUsageCalculator.hpp"
#include "core/PathResolver.hpp"
#include "linux/projects/LinuxCustomFolderCatalog.hpp"
#include "linux/scan/LinuxDirectorySize.hpp"
#include "linux/scan/LinuxIDEScanCatalog.hpp"
#include "linux/scan/LinuxThreadTrace.hpp"
#include "linux/scan/LinuxVersionManagerCatalog.hpp"
#include "linux/scan/MapLimit.hpp"
#include "platform/rt/Spawn.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

namespace {

std::optional<FileScanSnapshot> measure(const FileScanRule& rule,
                                        const LinuxScanEngine::Selection& selection,
                                        const LinuxScanEngine::Measure& size) {
    if (rt::isCancelled()) {
        return std::nullopt;
    }
    std::vector<std::string> candidates;
    if (rule.projectArtifact) {
        candidates.push_back(rule.projectArtifact->path);
    } else {
        for (const auto& pattern : rule.patterns) {
            auto expanded = PathResolver::expand(pattern);
            candidates.insert(candidates.end(), expanded.begin(), expanded.end());
        }
    }
    std::vector<std::string> existing;
    for (auto& root : DiskUsageCalculator::normalizedRoots(candidates)) {
        struct stat st {};
        if (::stat(root.c_str(), &st) == 0) {
            existing.push_back(std::move(root));
        }
    }
    if (existing.empty()) {
        return std::nullopt;
    }
    std::int64_t sizeBytes = size(existing);
    auto choice = selection.find(rule.id);
    bool selected = choice != selection.end() ? choice->second : rule.defaultSelected;
    return FileScanSnapshot(rule, std::move(existing), sizeBytes, selected);
}

}  // namespace

std::vector<FileScanSnapshot> LinuxScanEngine::scan(const std::vector<FileScanRule>& rules,
                                                    const Selection& selection) {
    return scan(rules, selection, &LinuxDirectorySize::allocatedBytes);
}

std::vector<FileScanSnapshot> LinuxScanEngine::scan(const std::vector<FileScanRule>& rules,
                                                    const Selection& selection,
                                                    const Measure& size) {
    LinuxThreadTrace::note("scan");
    const auto start = std::chrono::system_clock::now();

    // Results come back by position, so they are in rule order already.
    std::vector<std::optional<FileScanSnapshot>> measured =
        mapLimit(rules, kRuleLimit,
                 [&](const FileScanRule& rule) { return measure(rule, selection, size); });
    std::vector<FileScanSnapshot> snapshots;
    snapshots.reserve(measured.size());
    for (auto& snapshot : measured) {
        if (snapshot) {
            snapshots.push_back(std::move(*snapshot));
        }
    }
    LinuxThreadTrace::timing("scan rules=" + std::to_string(rules.size()),
                             LinuxThreadTrace::millisecondsSince(start));
    return snapshots;
}

std::vector<FileScanRule> LinuxScanEngine::backgroundInventory(
    const std::string& home, const std::vector<std::string>& customPaths) {
    auto task = rt::spawn([home, customPaths] {
        std::vector<FileScanRule> rules = LinuxCustomFolderCatalog::rules(customPaths, home);
        std::vector<FileScanRule> versions = LinuxVersionManagerCatalog::rules(home);
        rules.insert(rules.end(), versions.begin(), versions.end());
        std::vector<FileScanRule> ides = LinuxIDEScanCatalog::rules(home);
        rules.insert(rules.end(), ides.begin(), ides.end());
        return rules;
    });
    return task.join();
}

}  // namespace quorvel
