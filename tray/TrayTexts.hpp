// Every text the tray builds from figures: labels of the overview, the Quick
// Clean dialogs and the result line. All of them are plain text for
// gtk_label_set_text and "%s" formats, never markup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TrayProtocol.hpp"

namespace quorvel::tray {

// Shown for a figure that is missing.
inline constexpr const char* kDash = "—";

// Decimal units, as g_format_size writes them ("1.5 MB", "0 bytes").
std::string formatBytes(std::int64_t bytes);

// `trashMode` is 1 for the Trash and 0 for permanent deletion everywhere below.
std::string quickButtonLabel(std::int64_t quickBytes, int trashMode);
std::string overviewSubtitle(std::int64_t quickBytes, std::int64_t totalFound);
// One statistic value: the formatted figure, or the dash while the history is unavailable.
std::string statisticValue(bool historyUnavailable, std::int64_t bytes);
// The last-cleanup line; `lastAt` in seconds since 1970, shown in the local time zone.
std::string lastCleanLine(bool historyUnavailable, std::int64_t lastAt, std::int64_t lastFreed);

// The confirmation dialog.
std::string confirmSecondaryText(std::int64_t quickBytes, int trashMode);
std::string confirmAcceptLabel(int trashMode);
std::string quickCleanRunningText(int trashMode);

// The result line of a Quick Clean that reported.
std::string quickCleanResultText(const QuickCleanReport& report, int trashMode);
inline constexpr const char* kQuickCleanFailedText =
    "Quick Clean could not finish. Nothing else will be removed; open Quorvel to inspect the "
    "disk and history.";

// The dialog that lists skipped items.
inline constexpr std::size_t kMaxSkipLinesShown = 8;
std::string skippedPrimaryText(std::int64_t skipped);
std::string skippedSecondaryText(std::int64_t skipped, const std::vector<std::string>& skipTexts);

// installDir/assets/tool-icons/<text::iconSlug(tool)>.png
std::string toolIconPath(const std::string& installDir, const std::string& tool);

}  // namespace quorvel::tray
