#include "scan/ScanPipeline.hpp"

#include "core/FileScanEngine.hpp"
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

    auto models = rt::spawn([&] { return modelRows(home, environment); });
    Result result;
    result.rows = FileScanEngine::scan(rules, {});
    for (auto* part : {&models, &commands}) {
        std::vector<FileScanSnapshot> rows = part->join();
        result.rows.insert(result.rows.end(), rows.begin(), rows.end());
    }
    result.totals = totals(result.rows);
    return result;
}

// Until automation.json is read here, the pipeline runs with no project roots
// or excluded folders of the user's choice.
ScanPipeline::Settings ScanPipeline::settings(const std::string&) {
    return {};
}

// Project-artifact rules join with project discovery.
std::vector<FileScanRule> ScanPipeline::projectRules(const std::string&, const Settings&) {
    return {};
}

// Tool-command rows (container engines, package managers) join with the
// command catalog's scan.
std::vector<FileScanSnapshot> ScanPipeline::commandRows() {
    return {};
}

std::vector<FileScanRule> ScanPipeline::versionManagerRules(const std::string& home) {
    return LinuxVersionManagerCatalog::rules(home);
}

std::vector<FileScanRule> ScanPipeline::ideRules(const std::string& home) {
    return LinuxIDEScanCatalog::rules(home);
}

// Local AI model rows join with the model inventory.
std::vector<FileScanSnapshot> ScanPipeline::modelRows(const std::string&, const Environment&) {
    return {};
}

// Once model rows exist, shared model content must count once: the model
// accounting's totals take this place then.
CategoryTotals ScanPipeline::totals(const std::vector<FileScanSnapshot>& rows) {
    std::vector<FileScanSnapshot> counted;
    counted.reserve(rows.size());
    for (const auto& row : rows) {
        if (row.id() != "docker.dangling") {
            counted.push_back(row);
        }
    }
    return FileScanEngine::totals(counted);
}

}  // namespace quorvel
