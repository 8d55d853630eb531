#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/CleanupRecord.hpp"
#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "linux/cleanup/LinuxCleanupPlan.hpp"
#include "linux/models/LinuxScanTotals.hpp"
#include "platform/Dates.hpp"
#include "platform/Environment.hpp"
#include "scan/ScanArguments.hpp"
#include "scan/ScanPipeline.hpp"

namespace quorvel {

// The window-less program: its entry and its modes (read-only report, panel
// snapshot, Quick Clean, notification threshold, background cycle, Smart
// Trigger watcher). Everything it says goes to standard output, one flushed
// line at a time, and it ends with status 0; only a read-only report that
// could not be made says why on standard error and ends with status 1.
struct QuorvelScan {
    static constexpr const char* kCancelledLine =
        "Quick Clean cancelled: confirmation was not provided.";
    static constexpr const char* kWatchingLine =
        "Quorvel Smart Triggers watching supported user applications.";

    static int main(int argc, char** argv);

    // Writes line and a line feed to standard output and flushes it.
    static void printLine(const std::string& line);

    // Reads one line from input (its terminator removed) and tells whether it
    // is the confirmation line of the Quick Clean mode; false at end of input.
    // Reads at most a few KiB, however much input waits.
    static bool confirmationReceived(std::istream& input, ScanArguments::CleaningMode mode);

    // The read-only report: the lines of pipeline's result on standard output
    // and 0, or, when pipeline throws, one line saying what failed on standard
    // error and 1.
    static int runReport(const std::function<ScanPipeline::Result()>& pipeline);

    // The report lines for a finished pipeline.
    static std::vector<std::string> reportLines(const ScanPipeline::Result& result);

    // Runs /usr/bin/notify-send directly with the program's name and icon,
    // inheriting the standard streams, and waits for it: true exactly when it
    // ran and exited with status 0.
    static bool sendNotification(const std::string& title, const std::string& body);
    // The same with another notifier program (tests use a fake one).
    static bool sendNotification(const std::string& notifier, const std::string& title,
                                 const std::string& body);

    // What Quick Clean, Auto Clean and the threshold check may clean of rows:
    // the eligible rows (LinuxQuickClean::eligible) marked selected, planned
    // against allowedRules with no additional project roots.
    static LinuxCleanupPlan safePlan(const std::vector<FileScanSnapshot>& rows,
                                     const std::vector<FileScanRule>& allowedRules,
                                     const std::string& home);

    // Executes plan (no explicit Trash folder, no additional project roots)
    // and records the run in the history as it goes: the items reached and
    // the plan's skipped lines, saved after the first item, in batches and at
    // the end (LinuxCleanupRecorder). A run with no item and no skipped line
    // leaves no record. saved is false only when the last save failed.
    static LinuxCleanupResult cleanAndRecord(const LinuxCleanupPlan& plan, LinuxCleanupMode mode,
                                             const std::string& home,
                                             const std::optional<Date>& notNewerThan, bool& saved);

    // From now on SIGTERM (a unit stopping, the session ending) and SIGINT
    // only raise a flag: a clean-up stops between two entries and saves its
    // record. The modes that clean call it first.
    static void stopOnSignals();
    // True once one of those signals came.
    static bool stopRequested();

    // The panel snapshot after the shared pipeline: PANEL, SAFE, QUICK,
    // TRASH_MODE, TOTAL_FOUND, RECLAIMABLE, up to five CATEGORY lines, then
    // HISTORY_UNAVAILABLE or TODAY, ALL_TIME and, with a record, LAST_FREED and
    // LAST_AT. "Today" is the local calendar day of now.
    static std::vector<std::string> panelSnapshotLines(
        const std::vector<FileScanSnapshot>& results, const LinuxScanTotals& totals,
        const std::optional<LocalModelInventory>& inventory, const std::string& home,
        const Environment& environment, Date now);
    static void printPanelSnapshot(const std::vector<FileScanSnapshot>& results,
                                   const LinuxScanTotals& totals,
                                   const std::optional<LocalModelInventory>& inventory);

    // The confirmed Quick Clean of the safe catalog caches: QUICK_RESULT, then
    // one SKIP line per refused or failed item.
    static void quickCleanSafe(LinuxCleanupMode mode);

    // --notify-threshold-gb (background false) and --background-cycle
    // (background true) with thresholdGB N.
    static void runThreshold(int thresholdGB, bool background);

    // The Smart Trigger watcher: polls the running tools every 2 seconds and
    // cleans the caches of each tool that quit. Returns at once when Smart
    // Triggers are off; otherwise runs until SIGTERM or SIGINT, which stop a
    // cleanup between two entries, its record saved.
    static void watchAppQuits();
    // One tool's safe caches into the Trash, when its plan qualifies.
    static void cleanAfterQuit(const std::string& tool, std::int64_t minAgeDays,
                               const std::string& home);
};

}  // namespace quorvel
