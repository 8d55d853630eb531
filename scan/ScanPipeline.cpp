/*
 * Turns the user's automation settings into one collection request, runs it, and derives the
 * totals from the rows that come back. The settings are read once per run, so the roots, the
 * exclusions and the later marking of excluded rules agree with each other. Rows pass two filters
 * before they are added up: first the excluded ones go, then the container image rows that do not
 * count. Both filters work on copies, so the result still lists the rows they drop.
 */
#include "scan/ScanPipeline.hpp"

#include "core/FileScanEngine.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/commands/ContainerImageRows.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/models/LinuxModelAccounting.hpp"
#include "linux/scan/LinuxExcludedFolders.hpp"
#include "linux/session/LinuxScanCollection.hpp"

namespace quorvel {

ScanPipeline::Result ScanPipeline::run(const std::string& home, const Environment& environment,
                                       const Options& options) {
    const Settings chosen = settings(home);
    LinuxScanCollection::Request request;
    request.home = home;
    request.environment = environment;
    request.collectors.commands = [](const LinuxScanCollection::Selection&) {
        return LinuxCommandCatalog::scan({});
    };
    request.collectors.measure =
        [](const std::vector<FileScanRule>& rules, const LinuxScanCollection::Selection& selection,
           const LinuxScanCollection::Progress&) { return FileScanEngine::scan(rules, selection); };
    request.projectRoots = chosen.projectRoots;
    request.excluded = chosen.excludedFolders;
    // Without this the collection leaves out rules that touch an excluded folder, and there would
    // be no rows to mark below.
    request.keepOverlapping = options.listExcluded;
    request.beforeMeasuring = options.beforeMeasuring;
    LinuxScanCollection::Collected collected = LinuxScanCollection::collect(request);
    Result result;
    result.rows = std::move(collected.rows);
    result.inventory = std::move(collected.inventory);
    if (const LinuxExcludedFolders folders(chosen.excludedFolders);
        options.listExcluded && !folders.empty()) {
        // The ids come from the rules, so a row is marked only when its id equals that of a rule.
        for (const FileScanRule& rule : collected.rules) {
            if (folders.touches(rule)) {
                result.excluded.insert(rule.id);
            }
        }
    }
    if (result.excluded.empty()) {
        result.totals = totals(result.rows, result.inventory);
        return result;
    }
    // For rows a, b and docker.dangling with a excluded, counted holds b and docker.dangling, and
    // totals then adds up b alone.
    std::vector<FileScanSnapshot> counted;
    for (const FileScanSnapshot& row : result.rows) {
        if (result.excluded.count(row.id()) == 0) {
            counted.push_back(row);
        }
    }
    result.totals = totals(counted, result.inventory);
    return result;
}

ScanPipeline::Result ScanPipeline::run(const std::string& home, const Environment& environment) {
    return run(home, environment, Options{});
}

// The user's project roots and excluded folders come from automation.json; a
// missing or unreadable file means none.
ScanPipeline::Settings ScanPipeline::settings(const std::string& home) {
    Settings out;
    if (std::optional<LinuxAutomationPreferences::Settings> stored =
            LinuxAutomationPreferences::load(home)) {
        // A file that loads may still lack either list; that counts as empty too.
        out.projectRoots = stored->projectRoots.value_or(std::vector<std::string>{});
        out.excludedFolders = stored->excludedFolders.value_or(std::vector<std::string>{});
    }
    return out;
}

LinuxScanTotals ScanPipeline::totals(const std::vector<FileScanSnapshot>& rows,
                                     const std::optional<LocalModelInventory>& inventory) {
    std::vector<FileScanSnapshot> counted;
    counted.reserve(rows.size());
    for (const auto& row : rows) {
        if (!container_image_rows::leftOutOfTotals(row.id())) {
            counted.push_back(row);
        }
    }
    return LinuxModelAccounting::totals(counted, inventory);
}

}  // namespace quorvel
