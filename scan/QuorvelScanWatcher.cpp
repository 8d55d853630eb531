/*
 * Polls the set of running tools, compares it with the previous set and moves the safe caches of
 * tools that have gone to the Trash. watchAppQuits owns the loop and carries the previous set and
 * the settings from one round to the next; cleanAfterQuit plans, cleans and reports for a single
 * tool. Signal handling is set up before the first poll, and stopping() is then consulted between
 * waits and between tools.
 */
#include "scan/QuorvelScanWatcher.hpp"

// The Smart Trigger watcher: cleans a tool's safe caches after it quits.

#include <chrono>
#include <limits>
#include <thread>

#include "core/FileScanEngine.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/cleanup/LinuxAutoClean.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/scan/LinuxRunningApps.hpp"
#include "linux/scan/LinuxSmartTriggers.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/rt/TaskContext.hpp"
#include "scan/ScanCleaning.hpp"
#include "scan/ScanOutput.hpp"
#include "scan/ScanProtocol.hpp"

namespace quorvel {

namespace {

constexpr auto kPollInterval = std::chrono::seconds(2);
// Bounds how long a stop request can go unnoticed while waiting: roughly 50 ms instead of the full
// interval.
constexpr auto kStopCheck = std::chrono::milliseconds(50);
constexpr double kSecondsPerDay = 86'400;

bool stopping() {
    return QuorvelScan::stopRequested() || rt::isCancelled();
}

// The poll interval on the monotonic clock; signals do not shorten it, a stop
// request does.
void pauseBetweenPolls() {
    // The deadline is fixed once and the remainder recomputed each round, so a sleep that ends
    // early or late does not shift it. Two seconds pass in about 40 slices, the last one cut to
    // what is left.
    const auto until = std::chrono::steady_clock::now() + kPollInterval;
    while (!stopping()) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, kStopCheck));
    }
}

std::set<std::string> runningTools() {
    return LinuxSmartTriggers::runningTools(LinuxRunningApps::runningProcessNames());
}

int ageSetting(std::int64_t days) {
    // Checked before narrowing, since a plain cast to a 32-bit int would turn 4294967303 (2^32 +
    // 7) into a plausible 7.
    if (days < 0 || days > std::numeric_limits<int>::max()) {
        return -1;  // in no accepted set
    }
    return static_cast<int>(days);
}

}  // namespace

void QuorvelScan::watchAppQuits() {
    const std::string home = paths::homeFolder();
    std::optional<LinuxAutomationPreferences::Settings> settings =
        LinuxAutomationPreferences::load(home);
    if (!settings || !settings->smartTriggersEnabled) {
        return;
    }
    QuorvelScan::stopOnSignals();
    // The starting point for comparison: a tool must be seen running in one poll to count as ended
    // in a later one, so one that starts and quits between two polls goes unnoticed.
    std::set<std::string> previous = runningTools();
    printLine(kWatchingLine);
    while (!stopping()) {
        pauseBetweenPolls();
        if (stopping()) {
            break;
        }
        std::set<std::string> current = runningTools();
        const std::set<std::string> ended = LinuxSmartTriggers::endedTools(previous, current);
        if (!ended.empty()) {
            // Switched off meanwhile: these quits are dropped, not kept for later.
            settings = LinuxAutomationPreferences::load(home);
            // The fresh settings also supply the minimum age, so a change made while watching
            // applies to the next quit.
            if (settings && settings->smartTriggersEnabled) {
                for (const std::string& tool : ended) {  // ascending by name
                    if (stopping()) {
                        break;
                    }
                    cleanAfterQuit(tool, settings->smartTriggerMinAgeDays, home);
                }
            }
        }
        // Advances even when the cleaning was skipped, so a quit is handled at most once and the
        // tool must be seen running again first.
        previous = std::move(current);
    }
}

void QuorvelScan::cleanAfterQuit(const std::string& tool, std::int64_t minAgeDays,
                                 const std::string& home) {
    const std::vector<FileScanRule> rules = LinuxSmartTriggers::safeRules(tool);
    if (rules.empty()) {
        return;
    }
    const LinuxCleanupPlan plan = safePlan(FileScanEngine::scan(rules, {}), rules, home);
    const Date now = Date::now();
    // The same now serves this check and the cutoff below, so both measure age from one moment.
    const std::optional<LinuxCleanupPlan> smart =
        LinuxAutoClean::qualifyingSmartPlan(plan, ageSetting(minAgeDays), now);
    if (!smart) {
        return;
    }
    std::optional<Date> cutoff;
    // Zero days means no cutoff at all; 7 days puts it 7 * 86,400 = 604,800 seconds before now.
    if (minAgeDays != 0) {
        cutoff = Date{now.sinceReferenceDate - static_cast<double>(minAgeDays) * kSecondsPerDay};
    }
    const LinuxCleanRun::Outcome outcome = cleanAndRecord(*smart, CleanupMode::trash, home, cutoff);
    const LinuxCleanupResult& result = outcome.files;
    const bool saved = outcome.saved;

    printLine(ScanProtocol::record(
        "TRIGGER_RESULT", {ScanProtocol::text(tool), ScanProtocol::integer(result.completedCount),
                           ScanProtocol::integer(result.processedBytes),
                           ScanProtocol::integer(static_cast<std::int64_t>(result.failures.size())),
                           ScanProtocol::flag(saved)}));
    // The record above is printed for every attempted run, the desktop notification only when
    // something was really moved.
    if (result.completedCount >= 1) {
        sendNotification("Quorvel cleaned " + tool + " caches",
                         "Moved " + text::formatByteCount(result.processedBytes) +
                             " to Trash after " + tool + " quit.");
    }
    if (!saved) {
        printLine("Smart Trigger history could not be saved. Do not empty Trash yet.");
    }
}

}  // namespace quorvel
