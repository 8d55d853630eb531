/*
 * Turns scan results into tagged records for the tray, and runs a cleanup that reports itself in
 * the same record form. panelSnapshotLines builds the whole snapshot from its arguments plus the
 * preferences and history stored for the home; printPanelSnapshot feeds it the process's own home,
 * environment and clock. quickCleanSafe scans the catalog again rather than reusing snapshot rows,
 * but both paths go through safePlan, so the QUICK figure and the actual run follow the same
 * selection rules.
 */
#include "scan/QuorvelScanPanel.hpp"

// The tray's two modes: the panel snapshot and the confirmed Quick Clean.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/ByteCount.hpp"
#include "core/FileScanEngine.hpp"
#include "linux/automation/LinuxBackgroundScan.hpp"
#include "linux/automation/LinuxPanelPreferences.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxQuickClean.hpp"
#include "linux/commands/ContainerImageRows.hpp"
#include "linux/models/LinuxModelAccounting.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Paths.hpp"
#include "scan/ScanCleaning.hpp"
#include "scan/ScanOutput.hpp"
#include "scan/ScanProtocol.hpp"

namespace quorvel {

namespace {

constexpr std::size_t kCategoryLines = 5;

// A record whose only field is an integer; LAST_AT uses it for a time in seconds as well.
std::string bytesRecord(const char* word, std::int64_t bytes) {
    return ScanProtocol::record(word, {ScanProtocol::integer(bytes)});
}

// The calendar day of a point in time in the local time zone, as y*10000+m*100+d.
std::optional<long> localDay(Date date) {
    // Rounds down rather than towards zero, so half a second before 1970 becomes -1 and not 0,
    // which would belong to the next second and possibly the next day.
    const double seconds = std::floor(date.unixTime());
    // Checked before the cast, because converting a NaN, an infinity or a double outside time_t's
    // range is undefined behaviour.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) {
        return std::nullopt;
    }
    const auto t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (::localtime_r(&t, &parts) == nullptr) {
        return std::nullopt;
    }
    // tm_year counts from 1900 and tm_mon from 0: 5 March 2024 is 124, 2 and 5, giving 20240000 +
    // 300 + 5 = 20240305.
    return (parts.tm_year + 1900L) * 10000L + (parts.tm_mon + 1L) * 100L + parts.tm_mday;
}

// Whole seconds since 1970, the fraction dropped.
std::int64_t unixSeconds(Date date) {
    const double seconds = std::trunc(date.unixTime());
    if (!std::isfinite(seconds)) {
        return 0;
    }
    // 9.2e18 lies just below the int64 maximum of about 9.223e18, so what passes both checks fits
    // the cast and the rest is clamped to the nearest limit.
    if (seconds >= 9.2e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (seconds <= -9.2e18) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(seconds);
}

// The five tools holding the most actionable bytes, model content shared
// inside a tool counted once; equal sizes keep the order the tools first
// appear in.
std::vector<std::pair<std::string, std::int64_t>> largestTools(
    const std::vector<FileScanSnapshot>& results,
    const std::optional<LocalModelInventory>& inventory) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<FileScanSnapshot>> byTool;
    for (const FileScanSnapshot& row : results) {
        if (!row.rule().isActionable || container_image_rows::leftOutOfTotals(row.id())) {
            continue;
        }
        // try_emplace inserts only when the tool is absent, so order receives each tool once, at
        // its first counted row. The map alone would sort the tools by name and lose that order.
        auto [it, added] = byTool.try_emplace(row.rule().tool);
        if (added) {
            order.push_back(row.rule().tool);
        }
        it->second.push_back(row);
    }
    std::vector<std::pair<std::string, std::int64_t>> tools;
    for (const std::string& tool : order) {
        // A tool's rows are totalled in one call, since content shared between them can only be
        // recognised when they are seen together.
        tools.emplace_back(tool, LinuxModelAccounting::totals(byTool[tool], inventory).totalBytes);
    }
    // The sort has to be stable to keep ties in first-seen order: A 3, B 7, C 3 becomes B, A, C.
    std::stable_sort(tools.begin(), tools.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Without the size check, resize would pad a shorter list with unnamed tools of zero bytes.
    if (tools.size() > kCategoryLines) {
        tools.resize(kCategoryLines);
    }
    return tools;
}

}  // namespace

std::vector<std::string> QuorvelScan::panelSnapshotLines(
    const std::vector<FileScanSnapshot>& results, const LinuxScanTotals& totals,
    const std::optional<LocalModelInventory>& inventory, const std::string& home,
    const Environment& environment, Date now) {
    std::vector<std::string> lines;
    const LinuxCleanupPlan quick = safePlan(results, LinuxCatalog::rules(environment), home);
    lines.push_back(ScanProtocol::record("PANEL", {"1"}));
    lines.push_back(bytesRecord("SAFE", LinuxBackgroundScan::safeBytes(results)));
    // SAFE is summed from the rows directly, while QUICK is the estimate of a plan that is also
    // given the user's excluded folders, so the two can differ.
    lines.push_back(bytesRecord("QUICK", quick.estimatedBytes()));
    lines.push_back(ScanProtocol::record(
        "TRASH_MODE", {ScanProtocol::flag(LinuxPanelPreferences::moveToTrash(home))}));
    lines.push_back(bytesRecord("TOTAL_FOUND", totals.totalBytes));
    lines.push_back(bytesRecord("RECLAIMABLE", totals.cleanableBytes));
    for (const auto& [tool, bytes] : largestTools(results, inventory)) {
        lines.push_back(ScanProtocol::record(
            "CATEGORY", {ScanProtocol::text(tool), ScanProtocol::integer(bytes)}));
    }

    // Only what the figures need of each record: its date and per-state bytes.
    std::vector<CleanupRecordSummary> history;
    // The scan figures are already in lines at this point, so a history that fails to load costs
    // only the history figures. The early return keeps unknown sums from being reported as zero.
    try {
        history = LinuxCleanHistory::loadSummaries(home);
    } catch (const std::exception&) {
        lines.push_back(ScanProtocol::record("HISTORY_UNAVAILABLE", {"1"}));
        return lines;
    }
    // Bytes known to be free now: what was deleted, not what waits in the Trash.
    const std::optional<long> today = localDay(now);
    std::int64_t todayBytes = 0;
    std::int64_t allTimeBytes = 0;
    for (const CleanupRecordSummary& record : history) {
        // The test of today matters: two empty optionals compare equal, so without it records with
        // an unusable date would count as today's whenever now has no local day either.
        if (today && localDay(record.date) == today) {
            todayBytes = addBytes(todayBytes, record.knownFreedBytes());
        }
        allTimeBytes = addBytes(allTimeBytes, record.knownFreedBytes());
    }
    lines.push_back(bytesRecord("TODAY", todayBytes));
    lines.push_back(bytesRecord("ALL_TIME", allTimeBytes));
    // The first record is reported as the last cleanup, which relies on loadSummaries returning
    // the newest first. With no records both lines are left out, as front() needs a non-empty
    // vector.
    if (!history.empty()) {
        lines.push_back(bytesRecord("LAST_FREED", history.front().knownFreedBytes()));
        lines.push_back(bytesRecord("LAST_AT", unixSeconds(history.front().date)));
    }
    return lines;
}

// The full list is built before the first line is printed, so an exception while building it
// leaves no partial snapshot on the output.
void QuorvelScan::printPanelSnapshot(const std::vector<FileScanSnapshot>& results,
                                     const LinuxScanTotals& totals,
                                     const std::optional<LocalModelInventory>& inventory) {
    for (const std::string& line : panelSnapshotLines(
             results, totals, inventory, paths::homeFolder(), processEnvironment(), Date::now())) {
        printLine(line);
    }
}

void QuorvelScan::quickCleanSafe(CleanupMode mode) {
    const std::string home = paths::homeFolder();
    // Only the static catalog: rows the tray's figure was computed from.
    const std::vector<FileScanRule> catalog = LinuxCatalog::rules(processEnvironment());
    // The same catalog serves as the rules to scan and as the rules the plan may clean.
    const LinuxCleanupPlan plan =
        LinuxQuickClean::toRun(safePlan(FileScanEngine::scan(catalog, {}), catalog, home));
    const LinuxCleanRun::Outcome outcome = cleanAndRecord(plan, mode, home, std::nullopt);
    const LinuxCleanupResult& result = outcome.files;

    // Matches the number of SKIP lines printed below: 2 failures and 3 skipped paths give 5.
    const auto skipped =
        static_cast<std::int64_t>(result.failures.size() + plan.skippedPaths.size());
    // The final flag is set when the history record was not saved, the reverse of the one ending
    // TRIGGER_RESULT in the watcher.
    printLine(ScanProtocol::record(
        "QUICK_RESULT",
        {ScanProtocol::integer(result.completedCount), ScanProtocol::integer(result.processedBytes),
         ScanProtocol::integer(skipped), ScanProtocol::flag(!outcome.saved)}));
    auto skipLines = [](const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            printLine(ScanProtocol::record("SKIP", {ScanProtocol::text(text)}));
        }
    };
    // The tray lists only the first few lines: why a refused run did nothing
    // comes before what the plan skipped.
    if (outcome.refused) {
        skipLines(result.failures);
    }
    skipLines(plan.skippedPaths);
    if (!outcome.refused) {
        skipLines(result.failures);
    }
}

}  // namespace quorvel
