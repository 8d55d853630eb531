#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "platform/Dates.hpp"

// What the scanner's cleaning modes (Quick Clean, Auto Clean, Smart Triggers)
// share: the safe plan, the recorded run and the stop on signals.
namespace quorvel::QuorvelScan {

// What Quick Clean, Auto Clean, Smart Triggers and the threshold check may
// clean of rows: the eligible rows (LinuxQuickClean::eligible) marked
// selected, planned against allowedRules with no additional project roots
// and the excluded folders of home's automation settings as they are now.
LinuxCleanupPlan safePlan(const std::vector<FileScanSnapshot>& rows,
                          const std::vector<FileScanRule>& allowedRules, const std::string& home);

// Runs plan's files (LinuxCleanRun, no additional project roots) and records
// the run in the history as it goes: the items reached and the plan's skipped
// lines. A run with no item and no skipped line leaves no record, and makes
// nothing. The outcome's saved is false only when the last save failed.
LinuxCleanRun::Outcome cleanAndRecord(const LinuxCleanupPlan& plan, CleanupMode mode,
                                      const std::string& home,
                                      const std::optional<Date>& notNewerThan);

// From now on SIGTERM (a unit stopping, the session ending), SIGINT, SIGHUP
// (a closed terminal, some log-outs) and SIGQUIT only raise a flag
// (rt::ProcessJobs::requestStop): a clean-up stops between two entries and
// saves its record. The modes that clean call it first.
void stopOnSignals();
// True once one of those signals came.
bool stopRequested();

}  // namespace quorvel::QuorvelScan
