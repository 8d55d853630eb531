#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/FileScanSnapshot.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"

// Cleaning the command catalog's rows with the tools' own commands.
namespace quorvel::LinuxCommandCatalog {

// Runs the clean-up of every selected row after checking it again against
// what the scan promised; one record per selected row, in row order.
// The APT and Snap rows go first, together, through one pkexec call of
// privileged-clean.sh (one authorization); then each other row's command,
// one after the other. Never throws; every failure is its row's message.
// Blocks the calling task for as long as the commands run.
std::vector<CleanupRecord::Command> executeDetailed(const std::vector<FileScanSnapshot>& snapshots);
std::vector<CleanupRecord::Command> executeDetailed(const std::vector<FileScanSnapshot>& snapshots,
                                                    const System& system);

// The messages of the records of executeDetailed that failed with one.
std::vector<std::string> execute(const std::vector<FileScanSnapshot>& snapshots);

// What privileged-clean.sh answered, by row id: its lines
// RESULT<TAB>id<TAB>OK|FAILED<TAB>message, each for one of rows (the first
// line of a row counts), as that row's record; other lines are ignored.
std::map<std::string, CleanupRecord::Command> parsePrivilegedOutput(
    std::string_view output, const std::vector<const FileScanSnapshot*>& rows);

}  // namespace quorvel::LinuxCommandCatalog
