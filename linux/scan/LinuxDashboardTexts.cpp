/*
 * Turns values the caller passes in into the dashboard's strings and its few enable and tri-state
 * decisions. The progress texts nest: askingGitProgress wraps checkingProgress, which wraps
 * cleaningProgress, and an empty result from the innermost passes through both. Group checkboxes
 * go from two counts through LinuxTriState::of to a state, which LinuxRowCheckbox::project turns
 * into a checked flag and help text. Sizes arrive as text and are placed unchanged.
 */
#include "linux/scan/LinuxDashboardTexts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "linux/scan/LinuxScanCache.hpp"
#include "platform/Text.hpp"

namespace quorvel {

namespace {

// Reserves the summed length first, so the appends need no further allocation. The result owns its
// characters, so the views, even of temporaries, need to live only for the call.
std::string concat(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out += a;
    out += b;
    out += c;
    return out;
}

}  // namespace

namespace LinuxDashboardStatus {

std::string cleanTitle(bool scanning, bool cleaning, bool estimating,
                       std::string_view selectedBytesText) {
    // Tested first, so a clean-up keeps its title even while an estimate runs too.
    if (cleaning) {
        return "Cleaning\u2026";
    }
    if (estimating && !scanning) {
        return "Estimating\u2026";
    }
    return concat("\U0001F5D1  Clean ", selectedBytesText);
}

std::string cleaningProgress(std::size_t done, std::size_t total) {
    // The empty string doubles as the "nothing counted" signal that the wrapping progress
    // functions test for.
    if (total == 0) {
        return "";
    }
    const auto count = [](std::size_t value) {
        return text::groupedCount(static_cast<std::int64_t>(value));
    };
    // A done count past the total is capped, so 8 of 3 reads "3 of 3".
    return concat(count(std::min(done, total)), " of ", count(total));
}

std::string checkingProgress(std::size_t done, std::size_t total) {
    const std::string count = cleaningProgress(done, total);
    return count.empty() ? count : concat(count, " checks\u2026");
}

std::string askingGitProgress(std::size_t done, std::size_t total) {
    const std::string count = checkingProgress(done, total);
    return count.empty() ? count : concat("Git \u00B7 ", count);
}

std::string onDiskLine(bool scanning, bool hasResults, std::string_view totalBytesText) {
    if (scanning && !hasResults) {
        return "Scanning developer storage\u2026";
    }
    return concat("of ", totalBytesText, " on disk");
}

std::optional<std::string> banner(bool scanning, std::optional<Date> savedAt, Date now) {
    // Also guards the dereference of savedAt below.
    if (!scanning || !savedAt) {
        return std::nullopt;
    }
    return concat("Last scan ", LinuxScanCache::relativeAge(*savedAt, now),
                  " \u00B7 refreshing\u2026");
}

std::string primaryText(bool scanning, bool hasResults, std::string_view selectedBytesText) {
    if (scanning && !hasResults) {
        return "Scanning\u2026";
    }
    return std::string(selectedBytesText);
}

bool cleanEnabled(bool scanning, bool cleaning, bool estimating, bool stale,
                  std::int64_t selectedBytes) {
    return !scanning && !cleaning && !estimating && !stale && selectedBytes > 0;
}

}  // namespace LinuxDashboardStatus

namespace LinuxToolIcon {

std::string fileName(std::string_view tool) {
    return text::iconSlug(tool) + ".png";
}

}  // namespace LinuxToolIcon

LinuxTriState LinuxTriState::of(std::int64_t selected, std::int64_t actionable) {
    // Zero actionable rows must be caught here: with 2 selected of 0, the comparison below would
    // be false and give all.
    if (actionable == 0 || selected <= 0) {
        return none;
    }
    // More selected than actionable still counts as all, so 7 of 5 is all.
    return selected < actionable ? partial : all;
}

std::optional<LinuxTriState> LinuxTriState::fromRawValue(std::string_view raw) {
    // Compares against rawValue, so each spelling is kept in one place; the match is
    // case-sensitive.
    for (LinuxTriState state : {none, partial, all}) {
        if (state.rawValue() == raw) {
            return state;
        }
    }
    return std::nullopt;
}

std::string_view LinuxTriState::rawValue() const {
    switch (value_) {
        case none:
            return "none";
        case partial:
            return "partial";
        case all:
            return "all";
    }
    // Reached only when value_ holds something other than the three enumerators.
    return "none";
}

std::string LinuxTriState::accessibilityLabel(std::string_view name) const {
    switch (value_) {
        case none:
            return concat("Select all in ", name);
        case partial:
            return concat("Partially selected in ", name);
        case all:
            return concat("Deselect all in ", name);
    }
    return {};
}

namespace LinuxRowCheckbox {

LinuxCheckboxAffordance project(std::string_view name, LinuxTriState state, std::int64_t actionable,
                                const std::optional<std::string>& protectedReason) {
    // The count decides, not the state: all with 0 actionable rows still gives a disabled,
    // unchecked box. A partial state is enabled but unchecked, and only its help text tells it
    // from none.
    if (actionable > 0) {
        return {true, state == LinuxTriState::all, state.accessibilityLabel(name)};
    }
    // Only an absent reason falls back to the standard text; a present but empty one is used as it
    // is.
    return {false, false, protectedReason ? *protectedReason : std::string(protectedHelp)};
}

LinuxCheckboxAffordance artifact(bool cleanable, bool selected, std::string_view summary) {
    // A selected row that is not cleanable shows unchecked.
    return {cleanable, cleanable && selected,
            summary.empty() ? std::string(protectedHelp) : std::string(summary)};
}

}  // namespace LinuxRowCheckbox

namespace LinuxDisclosure {

std::string_view symbol(bool expanded) {
    return expanded ? "\u2304" : "\u203A";
}

std::string_view label(bool expanded) {
    return expanded ? "Collapse" : "Expand";
}

}  // namespace LinuxDisclosure

namespace LinuxProjectSummary {

std::string headline(std::int64_t projectCount) {
    // Only exactly 1 takes the singular, so 0 reads "0 projects".
    return text::groupedCount(projectCount) + (projectCount == 1 ? " project" : " projects") +
           " \u00B7 active and inactive";
}

bool showsDetail(std::int64_t projectCount) {
    return projectCount != 0;
}

std::string buildLabel(std::string_view sizeText) {
    return concat("Build output ", sizeText);
}

std::string dependencyLabel(std::string_view sizeText) {
    return concat("Dependencies ", sizeText);
}

}  // namespace LinuxProjectSummary

namespace LinuxNetworkStatus {

std::string statusText(std::optional<double> bytesPerSecond) {
    // The finite test is needed for NaN, which would pass the comparison with 0.
    if (!bytesPerSecond || !std::isfinite(*bytesPerSecond) || *bytesPerSecond <= 0) {
        return "Using an estimated connection speed (20 Mbps)";
    }
    // std::round rounds halves away from zero; a damaged huge value saturates.
    double megabits = std::round(*bytesPerSecond * 8 / 1'000'000);
    // Converting a double beyond the integer's range is undefined, so the bound, just below the
    // 64-bit maximum, is tested before the cast. If the multiplication by 8 overflows to infinity,
    // this catches that as well.
    std::int64_t shown = megabits >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                            : static_cast<std::int64_t>(megabits);
    return "Last measured speed: ~" + std::to_string(shown) + " Mbps";
}

}  // namespace LinuxNetworkStatus

namespace LinuxDashboardFooter {

std::int64_t totalSavedBytes(const std::vector<CleanupRecordSummary>& records) {
    return CleanupRecordSummary::freedBytes(records);
}

std::string totalSavedText(std::string_view sizeText) {
    return concat("Total saved: ", sizeText);
}

std::string freeDiskText(std::string_view sizeText) {
    return concat(sizeText, " free on disk");
}

std::string lastCleanText(CleanupMode mode, std::string_view bytesText) {
    // Moving to Trash does not release the space, so this mode's text avoids the word "freed".
    if (mode == CleanupMode::trash) {
        return concat("Last clean moved ", bytesText, " to Trash");
    }
    return concat("Last clean freed ", bytesText);
}

}  // namespace LinuxDashboardFooter

}  // namespace quorvel
