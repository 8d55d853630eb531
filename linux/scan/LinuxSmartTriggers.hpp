#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"

namespace quorvel {

// Which tools the Smart Trigger watcher follows and which of their caches it
// may clean once they quit. A tool is the display group of catalog rules; a
// watched rule is actionable, graded safe, not a command row and has process
// names (LinuxRunningApps::processNames).
struct LinuxSmartTriggers {
    // The tools of the watched rules of the current catalog (process
    // environment) whose process names meet processNames (as
    // LinuxRunningApps::runningProcessNames gives them).
    static std::set<std::string> runningTools(const std::set<std::string>& processNames);
    static std::set<std::string> runningTools(const std::set<std::string>& processNames,
                                              const std::vector<FileScanRule>& catalog);

    // The tools of previous that are not in current.
    static std::set<std::string> endedTools(const std::set<std::string>& previous,
                                            const std::set<std::string>& current);

    // The watched rules of the current catalog whose tool is tool, in catalog order.
    static std::vector<FileScanRule> safeRules(const std::string& tool);
    static std::vector<FileScanRule> safeRules(const std::string& tool,
                                               const std::vector<FileScanRule>& catalog);

    static bool isWatched(const FileScanRule& rule);
};

}  // namespace quorvel
