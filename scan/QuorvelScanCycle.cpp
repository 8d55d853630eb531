/*
 * Scans, makes a plan of the Safe caches found and ends in one of two ways: auto clean moves a
 * qualifying plan to the Trash, or a line states the estimate and a notification may follow. Only
 * a background run refreshes the network estimate, runs project auto clean through the pipeline's
 * hook and considers auto clean. A stop request seen after the scan ends the run before any plan
 * is made.
 */
#include "scan/QuorvelScanCycle.hpp"

// The timer's background cycle and the notification threshold check.

#include <limits>

#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/automation/LinuxBackgroundScan.hpp"
#include "linux/automation/LinuxNetworkEstimate.hpp"
#include "linux/automation/LinuxProjectAutoClean.hpp"
#include "linux/cleanup/LinuxAutoClean.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "scan/ScanCleaning.hpp"
#include "scan/ScanOutput.hpp"
#include "scan/ScanPipeline.hpp"
#include "scan/ScanProtocol.hpp"

namespace quorvel {

namespace {

constexpr double kSecondsPerDay = 86'400;

// A setting that does not fit an int is outside every accepted set anyway.
int settingValue(std::int64_t value) {
    // A plain cast could turn a huge setting into a plausible one: 4294967306 would become 10 in a
    // 32-bit int. Values too large or too small both become the lowest int instead.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

std::optional<Date> cutoffFor(std::int64_t minAgeDays, Date now) {
    // Zero days means no age limit, so there is no cutoff at all rather than one at the present
    // moment.
    if (minAgeDays == 0) {
        return std::nullopt;
    }
    // Seven days put the cutoff 604,800 seconds before now. The day count becomes a double before
    // the multiplication, so a very large setting cannot overflow an integer.
    return Date{now.sinceReferenceDate - static_cast<double>(minAgeDays) * kSecondsPerDay};
}

// Before the scan, while the project rules are gathered: the network
// estimate, then project auto clean with its notification.
void refreshBeforeScan(const std::string& home) {
    const std::optional<LinuxAutomationPreferences::Settings> settings =
        LinuxAutomationPreferences::load(home);
    // Speed tests count as allowed when the settings are missing or leave the choice open; only a
    // stored false turns them off.
    const bool speedTests = !settings || settings->networkSpeedTests.value_or(true);
    LinuxNetworkEstimate::refresh(home, speedTests);

    // No record means no notification. The permanent text names the bytes freed, while the Trash
    // text gives no figure because the space is still in use.
    if (std::optional<CleanupRecord> record = LinuxProjectAutoClean::run(home)) {
        QuorvelScan::sendNotification(
            "Quorvel Project Auto Clean",
            record->mode == CleanupMode::permanent
                ? "Project artifacts cleaned: " + text::formatByteCount(record->knownFreedBytes()) +
                      "."
                : std::string("Project artifacts moved to Trash. Space is reclaimed after "
                              "emptying Trash."));
    }
}

// Safe caches into the Trash, whatever cleaning mode the user chose elsewhere.
void runAutoClean(const LinuxCleanupPlan& plan, std::int64_t minAgeDays, Date now,
                  const std::string& home) {
    // The cutoff comes from the same now that was used to qualify the plan; a second clock reading
    // would shift the age limit between choosing and cleaning.
    const LinuxCleanRun::Outcome outcome =
        QuorvelScan::cleanAndRecord(plan, CleanupMode::trash, home, cutoffFor(minAgeDays, now));
    const LinuxCleanupResult& result = outcome.files;
    const bool saved = outcome.saved;
    // Printed even when nothing was moved, with the fields in this order: items completed, bytes
    // processed, number of failures, history saved. A reader that goes by position depends on it.
    QuorvelScan::printLine(ScanProtocol::record(
        "AUTO_RESULT",
        {ScanProtocol::integer(result.completedCount), ScanProtocol::integer(result.processedBytes),
         ScanProtocol::integer(static_cast<std::int64_t>(result.failures.size())),
         ScanProtocol::flag(saved)}));
    if (result.completedCount >= 1) {
        QuorvelScan::sendNotification("Quorvel Auto Clean",
                                      "Moved " + text::formatByteCount(result.processedBytes) +
                                          " of Safe caches to Trash. Restore items from Cleaning "
                                          "History if needed.");
    }
    if (!saved) {
        QuorvelScan::printLine("Auto Clean history could not be saved. Do not empty Trash yet.");
    }
}

}  // namespace

void QuorvelScan::runThreshold(int thresholdGB, bool background) {
    const std::string home = paths::homeFolder();
    const Environment environment = processEnvironment();
    ScanPipeline::Options options;
    if (background) {
        // Captures home by reference, which holds because home outlives the pipeline run that
        // receives the hook.
        options.beforeMeasuring = [&home] { refreshBeforeScan(home); };
    }
    const ScanPipeline::Result scanned = ScanPipeline::run(home, environment, options);
    if (stopRequested()) {
        return;  // the figures would be partial
    }

    const LinuxCleanupPlan plan = safePlan(scanned.rows, LinuxCatalog::rules(environment), home);
    const std::int64_t estimate = plan.estimatedBytes();
    const std::string estimateText = text::formatByteCount(estimate);

    if (background) {
        // Loaded again after the scan instead of being kept from the refresh, so a setting changed
        // while measuring still counts.
        const std::optional<LinuxAutomationPreferences::Settings> settings =
            LinuxAutomationPreferences::load(home);
        // Without readable settings nothing is cleaned automatically, in contrast to the speed
        // tests, which default to on.
        if (settings && settings->autoCleanEnabled) {
            const Date now = Date::now();
            // When no plan qualifies, the run falls through to the estimate and the notification
            // below.
            if (std::optional<LinuxCleanupPlan> qualifying = LinuxAutoClean::qualifyingPlan(
                    plan, settingValue(settings->autoCleanThresholdGB),
                    settingValue(settings->autoCleanMinAgeDays), now)) {
                runAutoClean(*qualifying, settings->autoCleanMinAgeDays, now, home);
                // Ends the run here, since the line below would say that no files were deleted
                // right after some were moved.
                return;
            }
        }
    }

    printLine("Quorvel Linux background scan: " + estimateText +
              " of Safe caches available now. No files were deleted.");
    // The order of the conditions matters: nothing is sent unless a notification is due, and the
    // time is recorded only when sending reports success. A failed attempt therefore does not
    // count as the last notification.
    if (LinuxBackgroundScan::shouldNotify(estimate, thresholdGB,
                                          LinuxBackgroundScan::lastNotifiedAt(home), Date::now()) &&
        sendNotification(std::string(LinuxBackgroundScan::kNotificationTitle),
                         LinuxBackgroundScan::notificationBody(estimateText))) {
        try {
            LinuxBackgroundScan::recordNotification(Date::now(), home);
        } catch (const std::exception&) {
            // The next cycle may notify again; nothing else is lost.
        }
    }
}

}  // namespace quorvel
