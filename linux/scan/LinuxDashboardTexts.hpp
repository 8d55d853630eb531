#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CleanupMode.hpp"
#include "core/CleanupRecord.hpp"
#include "core/CleanupRecordSummary.hpp"
#include "platform/Dates.hpp"

// The wording and small decisions of the main window's dashboard, as pure
// functions. Sizes arrive already formatted; these only place them.
namespace quorvel {

namespace LinuxDashboardStatus {
// "Cleaning…" while cleaning; "Estimating…" while the selection's figure is
// computed again outside a scan (the figure shown is then an old one); else
// "🗑  Clean " and the selected size.
std::string cleanTitle(bool scanning, bool cleaning, bool estimating,
                       std::string_view selectedBytesText);
// How far a run has come once it has counted its items ("1,234 of 7,322");
// "" while it has none.
std::string cleaningProgress(std::size_t done, std::size_t total);
// How far the checks before a clean-up's review have come, in one count of
// every check ("1,234 of 2,167 checks…"); "" while it has nothing counted.
std::string checkingProgress(std::size_t done, std::size_t total);
// The same while all it waits on is Git's answer for projects ("Git · 2,100
// of 2,167 checks…"): the count is still of every check, not of projects.
std::string askingGitProgress(std::size_t done, std::size_t total);
// "Scanning developer storage…" while scanning without results, else
// "of <total> on disk".
std::string onDiskLine(bool scanning, bool hasResults, std::string_view totalBytesText);
// Over cached rows while a scan refreshes them: "Last scan 5 min ago ·
// refreshing…"; nothing when not scanning or no saved time is known.
std::optional<std::string> banner(bool scanning, std::optional<Date> savedAt, Date now);
inline constexpr std::string_view headerTitle = "SELECTED TO CLEAN";
// Under the headline while a run that was asked to stop ends its entry.
inline constexpr std::string_view stoppingNote = "Stopping after the current item\u2026";
// "Scanning…" while scanning without results, else the selected size.
std::string primaryText(bool scanning, bool hasResults, std::string_view selectedBytesText);
// Only when nothing is running, the rows are fresh and something is selected.
bool cleanEnabled(bool scanning, bool cleaning, bool estimating, bool stale,
                  std::int64_t selectedBytes);
}  // namespace LinuxDashboardStatus

namespace LinuxToolIcon {
// Lower case, " " to "-", "." removed, "/" to "-", then ".png":
// "Node.js" gives "nodejs.png", "Freebuff / Codebuff" "freebuff---codebuff.png".
std::string fileName(std::string_view tool);
}  // namespace LinuxToolIcon

// The state of a group checkbox that stands for several rows.
class LinuxTriState {
public:
    enum Value { none, partial, all };
    constexpr LinuxTriState(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }

    // none when nothing is actionable or selected, partial when fewer than
    // all actionable rows are selected, else all.
    static LinuxTriState of(std::int64_t selected, std::int64_t actionable);
    // "none", "partial", "all"; any other text is no state.
    static std::optional<LinuxTriState> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;
    // "Select all in …", "Partially selected in …" (the GTK layer shows a
    // mixed check button for this wording), "Deselect all in …".
    std::string accessibilityLabel(std::string_view name) const;

    friend constexpr bool operator==(LinuxTriState a, LinuxTriState b) = default;

private:
    Value value_;
};

// What one checkbox shows.
struct LinuxCheckboxAffordance {
    bool enabled = false;
    bool checked = false;
    std::string help;  // tooltip and accessible description

    friend bool operator==(const LinuxCheckboxAffordance&,
                           const LinuxCheckboxAffordance&) = default;
};

namespace LinuxRowCheckbox {
inline constexpr std::string_view protectedHelp = "Protected from cleanup.";
// The checkbox of a whole project.
LinuxCheckboxAffordance project(std::string_view name, LinuxTriState state, std::int64_t actionable,
                                const std::optional<std::string>& protectedReason);
// The checkbox of one artifact row.
LinuxCheckboxAffordance artifact(bool cleanable, bool selected, std::string_view summary);
}  // namespace LinuxRowCheckbox

namespace LinuxDisclosure {
std::string_view symbol(bool expanded);  // "⌄" or "›"
std::string_view label(bool expanded);   // "Collapse" or "Expand"
}  // namespace LinuxDisclosure

namespace LinuxToolbar {
inline constexpr std::string_view historyLabel = "\u25F7\nHistory";
inline constexpr std::string_view settingsLabel = "\u2699\nSettings";
}  // namespace LinuxToolbar

namespace LinuxProjectSummary {
inline constexpr std::string_view explanation =
    "Choose rebuildable folders to clean. Your projects stay in place.";
inline constexpr std::string_view scanning = "Scanning projects\u2026";
inline constexpr std::string_view protectedNote =
    "In-use or protected folders are shown for context and cannot be selected.";
// "3 projects · active and inactive", "1 project · active and inactive".
std::string headline(std::int64_t projectCount);
bool showsDetail(std::int64_t projectCount);
std::string buildLabel(std::string_view sizeText);       // "Build output …"
std::string dependencyLabel(std::string_view sizeText);  // "Dependencies …"
}  // namespace LinuxProjectSummary

namespace LinuxNetworkStatus {
// "Last measured speed: ~48 Mbps" (megabits, rounded half away from zero), or
// "Using an estimated connection speed (20 Mbps)" without a finite speed above 0.
std::string statusText(std::optional<double> bytesPerSecond);
}  // namespace LinuxNetworkStatus

namespace LinuxDashboardFooter {
inline constexpr std::string_view viewRecordTitle = "View deletion record";
// The records' freedBytes (restored items left out), 0 for none.
std::int64_t totalSavedBytes(const std::vector<CleanupRecordSummary>& records);
std::string totalSavedText(std::string_view sizeText);  // "Total saved: …"
std::string freeDiskText(std::string_view sizeText);    // "… free on disk"
// "Last clean moved … to Trash" or "Last clean freed …".
std::string lastCleanText(CleanupMode mode, std::string_view bytesText);
}  // namespace LinuxDashboardFooter

}  // namespace quorvel
