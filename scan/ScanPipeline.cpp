#include "scan/ScanPipeline.hpp"

#include "core/FileScanEngine.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/commands/ContainerImageRows.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/models/LinuxModelAccounting.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxIDEScanCatalog.hpp"
#include "linux/scan/LinuxVersionManagerCatalog.hpp"
#include "platform/rt/Spawn.hpp"

namespace quorvel {

ScanPipeline::Result ScanPipeline::run(const std::string& home, const Environment& environment,
                                       const Options& options) {
    const Settings chosen = settings(home);
    auto projects = rt::spawn([&] { return projectRules(home, chosen); });
    if (options.beforeMeasuring) {
        options.beforeMeasuring();
    }
    auto commands = rt::spawn([] { return commandRows(); });

    std::vector<FileScanRule> versionManagers = versionManagerRules(home);
    std::vector<FileScanRule> ides = ideRules(home);
    std::vector<FileScanRule> rules = LinuxCatalog::rules(environment);
    std::vector<FileScanRule> projectPart = projects.join();
    rules.insert(rules.end(), projectPart.begin(), projectPart.end());
    rules.insert(rules.end(), versionManagers.begin(), versionManagers.end());
    rules.insert(rules.end(), ides.begin(), ides.end());

    auto modelTask = rt::spawn([&] { return models(home, environment); });
    Result result;
    result.rows = FileScanEngine::scan(rules, {});
    LinuxLocalModels::Loaded loaded = modelTask.join();
    result.rows.insert(result.rows.end(), loaded.rows.begin(), loaded.rows.end());
    std::vector<FileScanSnapshot> commandPart = commands.join();
    result.rows.insert(result.rows.end(), commandPart.begin(), commandPart.end());
    result.inventory = std::move(loaded.inventory);
    result.totals = totals(result.rows, result.inventory);
    return result;
}

// The user's project roots and excluded folders come from automation.json; a
// missing or unreadable file means none.
ScanPipeline::Settings ScanPipeline::settings(const std::string& home) {
    Settings out;
    if (std::optional<LinuxAutomationPreferences::Settings> stored =
            LinuxAutomationPreferences::load(home)) {
        out.projectRoots = stored->projectRoots.value_or(std::vector<std::string>{});
        out.excludedFolders = stored->excludedFolders.value_or(std::vector<std::string>{});
    }
    return out;
}

std::vector<FileScanRule> ScanPipeline::projectRules(const std::string& home,
                                                     const Settings& settings) {
    return LinuxProjectCatalog::rules(home, settings.projectRoots, settings.excludedFolders);
}

// Tool-command rows (container engines, package managers) with the default
// selection.
std::vector<FileScanSnapshot> ScanPipeline::commandRows() {
    return LinuxCommandCatalog::scan({});
}

std::vector<FileScanRule> ScanPipeline::versionManagerRules(const std::string& home) {
    return LinuxVersionManagerCatalog::rules(home);
}

std::vector<FileScanRule> ScanPipeline::ideRules(const std::string& home) {
    return LinuxIDEScanCatalog::rules(home);
}

LinuxLocalModels::Loaded ScanPipeline::models(const std::string& home,
                                              const Environment& environment) {
    return LinuxLocalModels::load(home, environment, {});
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
