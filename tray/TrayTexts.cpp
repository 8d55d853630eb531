/*
 * Builds the English texts the tray shows: button labels, statistics, the confirmation and the
 * outcome of a Quick Clean, plus the path of a tool's icon. The functions keep no state and touch
 * no widgets; callers pass in figures and the trash mode and get a string back. Wherever a mode is
 * taken, 1 selects the Trash wording and any other value the permanent one, so the label, the
 * question and the result agree only if they are given the same mode.
 */
#include "TrayTexts.hpp"

#include <glib.h>

#include <algorithm>

#include "platform/Text.hpp"
#include "platform/glib/GOwned.hpp"

namespace quorvel::tray {
namespace {

// Takes over a string allocated by GLib and returns a copy, so callers must not free `text`
// themselves.
std::string takeString(char* text) {
    return glib::GChars(text).str();
}

}  // namespace

std::string formatBytes(std::int64_t bytes) {
    // A negative count is raised to 0 first; cast straight to unsigned, -1 would show as an
    // enormous size.
    return takeString(g_format_size(static_cast<guint64>(std::max<std::int64_t>(bytes, 0))));
}

std::string quickButtonLabel(std::int64_t quickBytes, int trashMode) {
    return "✦  Quick Clean " + formatBytes(quickBytes) + " · " +
           (trashMode == 1 ? "to Trash" : "permanent");
}

std::string overviewSubtitle(std::int64_t quickBytes, std::int64_t totalFound) {
    std::string text = formatBytes(totalFound) + " found across categories";
    // The addition appears only when something lies beyond Quick Clean's reach: 3 of 10 bytes
    // shows it, 10 of 10 does not.
    if (quickBytes < totalFound) {
        text += " · other items need review or uninstall";
    }
    return text;
}

std::string statisticValue(bool historyUnavailable, std::int64_t bytes) {
    return historyUnavailable ? kDash : formatBytes(bytes);
}

std::string lastCleanLine(bool historyUnavailable, std::int64_t lastAt, std::int64_t lastFreed) {
    if (historyUnavailable) {
        return "Cleaning history unavailable";
    }
    // 0 stands for no recorded clean and must not be formatted, as it would show a date around the
    // start of 1970. The date is given in local time.
    if (lastAt >= 1) {
        // A date beyond what GLib can represent is treated as no date at all.
        g_autoptr(GDateTime) when = g_date_time_new_from_unix_local(lastAt);
        if (when != nullptr) {
            std::string date = takeString(g_date_time_format(when, "%d %b %H:%M"));
            return "Last clean " + date + "  ·  " + formatBytes(lastFreed);
        }
    }
    return "No cleaning history yet";
}

std::string confirmSecondaryText(std::int64_t quickBytes, int trashMode) {
    std::string size = formatBytes(quickBytes);
    if (trashMode == 1) {
        // The size is the snapshot's estimate, hence "About" and the promise of a recheck.
        return takeString(g_strdup_printf(
            "About %s of safe filesystem caches will be rechecked and moved to Trash. No "
            "package-manager commands or caution categories are included. Trash must be emptied "
            "separately to reclaim disk space.",
            size.c_str()));
    }
    return takeString(g_strdup_printf(
        "About %s of safe filesystem caches will be rechecked and PERMANENTLY DELETED. This "
        "cannot be restored from Trash. No package-manager commands or caution categories are "
        "included.",
        size.c_str()));
}

std::string confirmAcceptLabel(int trashMode) {
    return trashMode == 1 ? "Move to Trash" : "Delete Permanently";
}

std::string quickCleanRunningText(int trashMode) {
    return trashMode == 1 ? "Rechecking safe caches before moving them to Trash…"
                          : "Rechecking safe caches before permanent deletion…";
}

std::string quickCleanResultText(const QuickCleanReport& report, int trashMode) {
    std::string size = formatBytes(report.bytes);
    if (trashMode == 1) {
        // The warning brings its own leading space, so an empty one leaves no gap in the sentence.
        // It differs by mode because after a move to Trash the items can still be inspected.
        const char* warning = report.historyFailed
                                  ? " History could not be saved; inspect Trash before emptying it."
                                  : "";
        // G_GINT64_FORMAT supplies the length modifier for 64-bit integers, which differs between
        // platforms.
        return takeString(g_strdup_printf("Moved %" G_GINT64_FORMAT
                                          " items (%s) to Trash. %" G_GINT64_FORMAT
                                          " skipped.%s Empty Trash to reclaim disk space.",
                                          report.completed, size.c_str(), report.skipped, warning));
    }
    const char* warning =
        report.historyFailed ? " WARNING: Cleanup history could not be saved." : "";
    return takeString(g_strdup_printf("Permanently deleted %" G_GINT64_FORMAT
                                      " items (about %s). %" G_GINT64_FORMAT " skipped.%s",
                                      report.completed, size.c_str(), report.skipped, warning));
}

std::string skippedPrimaryText(std::int64_t skipped) {
    return takeString(g_strdup_printf("%" G_GINT64_FORMAT " cache items skipped", skipped));
}

std::string skippedSecondaryText(std::int64_t skipped, const std::vector<std::string>& skipTexts) {
    std::string text;
    // The list is capped, while `skipped` is the scanner's own count and may exceed the texts
    // received. With 10 skipped and 3 lines shown, the tail reads "…and 7 more."
    std::size_t shown = std::min(skipTexts.size(), kMaxSkipLinesShown);
    for (std::size_t i = 0; i < shown; ++i) {
        text += "• " + skipTexts[i] + "\n";
    }
    // Made signed to match `skipped`. The tail is left out when the shown lines reach or pass the
    // count, so the difference printed is at least 1.
    auto shownCount = static_cast<std::int64_t>(shown);
    if (shownCount < skipped) {
        text +=
            takeString(g_strdup_printf("…and %" G_GINT64_FORMAT " more.\n", skipped - shownCount));
    }
    text += "Nothing was removed from these locations. See Cleaning History for the full record.";
    return text;
}

std::string toolIconPath(const std::string& installDir, const std::string& tool) {
    std::string file = text::iconSlug(tool) + ".png";
    // The closing nullptr ends the variable argument list; g_build_filename reads path elements
    // until it meets one. Whether the icon file exists is not checked here.
    return takeString(
        g_build_filename(installDir.c_str(), "assets", "tool-icons", file.c_str(), nullptr));
}

}  // namespace quorvel::tray
