#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "linux/models/LinuxScanTotals.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

// The scan that the report, the panel snapshot and the two threshold modes
// share: the library's collection (LinuxScanCollection) with the automation
// settings' roots and exclusions, measured one rule after another as a
// background program may.
struct ScanPipeline {
    // What the scanner needs of the automation settings.
    struct Settings {
        std::vector<std::string> projectRoots;
        std::vector<std::string> excludedFolders;
    };

    struct Options {
        // Runs after the project rules have started and before the command
        // rows do (the background cycle's work before its scan); may be empty.
        std::function<void()> beforeMeasuring{};
        // The read-only report's: the rows of rules that touch an excluded
        // folder are kept, named in Result::excluded and left out of the
        // totals. Otherwise they are left out, as the clean-ups leave them.
        bool listExcluded = false;
    };

    struct Result {
        // Scanned rule rows (catalog, project, version-manager, IDE rules, each
        // only when a location exists and, but with listExcluded, it touches
        // no excluded folder, in rule order), then model rows, then
        // tool-command rows.
        std::vector<FileScanSnapshot> rows;
        // Over the rows without "docker.dangling" and the excluded ones, model
        // blobs once.
        LinuxScanTotals totals;
        // The model inventory the model rows came from.
        std::optional<LocalModelInventory> inventory;
        // With listExcluded: the ids of the rows whose rule touches an excluded folder.
        std::set<std::string> excluded;
    };

    static Result run(const std::string& home, const Environment& environment,
                      const Options& options);
    static Result run(const std::string& home, const Environment& environment);

    static Settings settings(const std::string& home);
    static LinuxScanTotals totals(const std::vector<FileScanSnapshot>& rows,
                                  const std::optional<LocalModelInventory>& inventory = {});
};

}  // namespace quorvel
