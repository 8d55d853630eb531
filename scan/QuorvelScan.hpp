#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "platform/Dates.hpp"
#include "scan/ScanArguments.hpp"
#include "scan/ScanPipeline.hpp"

namespace quorvel {

// The window-less program: its entry and its modes (read-only report, panel
// snapshot, Quick Clean, notification threshold, background cycle, Smart
// Trigger watcher; the modes in QuorvelScanPanel.hpp, QuorvelScanCycle.hpp and
// QuorvelScanWatcher.hpp). Everything it says goes to standard output, one
// flushed line at a time, and it ends with status 0; only a read-only report
// that could not be made says why on standard error and ends with status 1.
namespace QuorvelScan {

inline constexpr const char* kCancelledLine =
    "Quick Clean cancelled: confirmation was not provided.";
inline constexpr const char* kWatchingLine =
    "Quorvel Smart Triggers watching supported user applications.";

int main(int argc, char** argv);

// Writes line and a line feed to standard output and flushes it.
void printLine(const std::string& line);

// Reads one line from input (its terminator removed) and tells whether it
// is the confirmation line of the Quick Clean mode; false at end of input.
// Reads at most a few KiB, however much input waits.
bool confirmationReceived(std::istream& input, ScanArguments::CleaningMode mode);

// The read-only report: the lines of pipeline's result on standard output
// and 0, or, when pipeline throws, one line saying what failed on standard
// error and 1.
int runReport(const std::function<ScanPipeline::Result()>& pipeline);

// The report lines for a finished pipeline.
std::vector<std::string> reportLines(const ScanPipeline::Result& result);

// Runs /usr/bin/notify-send directly with the program's name and icon,
// inheriting the standard streams, and waits for it: true exactly when it
// ran and exited with status 0.
bool sendNotification(const std::string& title, const std::string& body);
// The same with another notifier program (tests use a fake one).
bool sendNotification(const std::string& notifier, const std::string& title,
                      const std::string& body);

// What Quick Clean, Auto Clean and the threshold check may clean of rows:
// the eligible rows (LinuxQuickClean::eligible) marked selected, planned
// against allowedRules with no additional project roots.
LinuxCleanupPlan safePlan(const std::vector<FileScanSnapshot>& rows,
                          const std::vector<FileScanRule>& allowedRules, const std::string& home);

// Executes plan (no explicit Trash folder, no additional project roots)
// and records the run in the history as it goes: the items reached and
// the plan's skipped lines, saved after the first item, in batches and at
// the end (LinuxCleanupRecorder). A run with no item and no skipped line
// leaves no record. saved is false only when the last save failed.
LinuxCleanupResult cleanAndRecord(const LinuxCleanupPlan& plan, LinuxCleanupMode mode,
                                  const std::string& home, const std::optional<Date>& notNewerThan,
                                  bool& saved);

// From now on SIGTERM (a unit stopping, the session ending) and SIGINT
// only raise a flag: a clean-up stops between two entries and saves its
// record. The modes that clean call it first.
void stopOnSignals();
// True once one of those signals came.
bool stopRequested();

}  // namespace QuorvelScan

}  // namespace quorvel
