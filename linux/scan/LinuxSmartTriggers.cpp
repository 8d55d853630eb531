/*
 * Works out which watched tools are running, which have quit, and which catalog rules belong to a
 * tool that quit. Both rule queries filter the catalog through isWatched, so a tool reported as
 * running has at least one rule in safeRules for the same catalog.
 */
#include "linux/scan/LinuxSmartTriggers.hpp"

#include <algorithm>

#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "platform/Environment.hpp"

namespace quorvel {

bool LinuxSmartTriggers::isWatched(const FileScanRule& rule) {
    return rule.isActionable && LinuxCatalog::risk(rule) == CleanupRisk::safe &&
           !LinuxCommandCatalog::isCommand(rule.id) &&
           !LinuxRunningApps::processNames(rule.id).empty();
}

std::set<std::string> LinuxSmartTriggers::runningTools(const std::set<std::string>& processNames) {
    return runningTools(processNames, LinuxCatalog::rules(processEnvironment()));
}

std::set<std::string> LinuxSmartTriggers::runningTools(const std::set<std::string>& processNames,
                                                       const std::vector<FileScanRule>& catalog) {
    std::set<std::string> tools;
    for (const FileScanRule& rule : catalog) {
        // A tool already found needs no second look. A rule without a match does not settle its
        // tool: with only "zed" running, "editors.vscode" fails but "ai.zed-logs" still adds
        // "Editors".
        if (tools.count(rule.tool) != 0 || !isWatched(rule)) {
            continue;
        }
        const std::set<std::string> names = LinuxRunningApps::processNames(rule.id);
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::string& name) { return processNames.count(name) != 0; })) {
            tools.insert(rule.tool);
        }
    }
    return tools;
}

std::set<std::string> LinuxSmartTriggers::endedTools(const std::set<std::string>& previous,
                                                     const std::set<std::string>& current) {
    std::set<std::string> ended;
    // set_difference needs both inputs sorted the same way, which std::set provides. Going from
    // {A, B, C} to {B, D} gives {A, C}; the newly started D is ignored.
    std::set_difference(previous.begin(), previous.end(), current.begin(), current.end(),
                        std::inserter(ended, ended.end()));
    return ended;
}

std::vector<FileScanRule> LinuxSmartTriggers::safeRules(const std::string& tool) {
    return safeRules(tool, LinuxCatalog::rules(processEnvironment()));
}

std::vector<FileScanRule> LinuxSmartTriggers::safeRules(const std::string& tool,
                                                        const std::vector<FileScanRule>& catalog) {
    std::vector<FileScanRule> rules;
    for (const FileScanRule& rule : catalog) {
        // The tool name must match exactly, including case.
        if (rule.tool == tool && isWatched(rule)) {
            rules.push_back(rule);
        }
    }
    return rules;
}

}  // namespace quorvel
