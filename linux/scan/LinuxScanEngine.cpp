/*
 * Measures scan rules in parallel and builds the list of rules that depend on what is on disk. The
 * shorter scan overloads pass the allocated-size function to the full one, which hands the rules
 * to a bounded parallel map, drops the empty results and logs the elapsed time. Several workers
 * raise the counter of finished rules, so it is atomic. The inventory is gathered in a separate
 * task that the caller waits for.
 */
#include "linux/scan/LinuxScanEngine.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include "core/FileScanEngine.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "linux/projects/LinuxCustomFolderCatalog.hpp"
#include "linux/scan/LinuxDirectorySize.hpp"
#include "linux/scan/LinuxIDEScanCatalog.hpp"
#include "linux/scan/LinuxVersionManagerCatalog.hpp"
#include "platform/rt/MapLimit.hpp"
#include "platform/rt/Spawn.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel {

std::vector<FileScanSnapshot> LinuxScanEngine::scan(const std::vector<FileScanRule>& rules,
                                                    const Selection& selection) {
    // The size function cannot be called as a Progress, so this picks the overload taking a
    // Measure, with its empty default progress.
    return scan(rules, selection, &LinuxDirectorySize::allocatedBytes);
}

std::vector<FileScanSnapshot> LinuxScanEngine::scan(const std::vector<FileScanRule>& rules,
                                                    const Selection& selection,
                                                    const Progress& progress) {
    return scan(rules, selection, &LinuxDirectorySize::allocatedBytes, progress);
}

std::vector<FileScanSnapshot> LinuxScanEngine::scan(const std::vector<FileScanRule>& rules,
                                                    const Selection& selection, const Measure& size,
                                                    const Progress& progress) {
    LinuxThreadTrace::note("scan");
    const auto start = std::chrono::system_clock::now();

    // Results come back by position, so they are in rule order already.
    std::atomic<std::size_t> done{0};
    std::vector<std::optional<FileScanSnapshot>> measured = mapLimit(
        rules, kRuleLimit, [&](const FileScanRule& rule) -> std::optional<FileScanSnapshot> {
            std::optional<FileScanSnapshot> snapshot;
            // Cancellation is tested once, when the rule's turn comes; a measurement already
            // running is not cut short here.
            if (!rt::isCancelled()) {
                snapshot = FileScanEngine::measure(rule, selection, size);
            }
            // A rule skipped by cancellation is counted too, so done still reaches the total. Each
            // call gets a different number, but calls may overlap: of 3 rules, 3 can be reported
            // before 2.
            if (progress) {
                progress(++done, rules.size());
            }
            return snapshot;
        });
    std::vector<FileScanSnapshot> snapshots;
    snapshots.reserve(measured.size());
    // An empty slot is a cancelled rule or one without a snapshot; skipping it keeps the others in
    // rule order.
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
    // The task holds its own copies of the inputs, and the join below returns only when the whole
    // list is built.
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
