// Reading the scanner's line protocol as the tray needs it: the panel snapshot
// and the first lines of a Quick Clean run. Output is taken as raw bytes; every
// line is checked for valid UTF-8 on its own before any of it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::tray {

// Rows the overview can show.
inline constexpr std::size_t kMaxCategoryRows = 5;

// A byte count (or count, flag, seconds) of one protocol field. An absent
// field (nullptr), anything that is not wholly a base-10 integer, a value that
// does not fit in 64 bits and a negative value all give 0. Leading white space
// and a sign are accepted; nothing may follow the digits.
std::int64_t parse_bytes(const char* field);

struct CategoryRow {
    std::string tool;  // plain text, never markup
    std::int64_t bytes = 0;
};

// What one good panel snapshot says. Figures that did not appear stay 0.
struct PanelSnapshot {
    std::int64_t quickBytes = 0;
    std::optional<int> trashMode;  // 1 = Trash, 0 = permanent; absent keeps the previous mode
    std::int64_t totalFound = 0;
    std::int64_t today = 0;
    std::int64_t allTime = 0;
    std::int64_t lastFreed = 0;
    std::int64_t lastAt = 0;  // seconds since 1970-01-01 UTC, 0 = none
    bool historyUnavailable = false;
    std::vector<CategoryRow> categories;  // in output order, at most kMaxCategoryRows
};

// The snapshot in `output`, or nothing when the output does not start with the
// format marker "PANEL\t1\n". Lines that are not valid UTF-8 or not records
// the tray knows are ignored.
std::optional<PanelSnapshot> parsePanelSnapshot(std::string_view output);

// What a Quick Clean run reported.
struct QuickCleanReport {
    std::int64_t completed = 0;
    std::int64_t bytes = 0;
    std::int64_t skipped = 0;  // failure texts plus skipped texts
    bool historyFailed = false;
    std::vector<std::string> skipTexts;  // the SKIP lines after the first line, valid UTF-8
};

// The report in `output`, or nothing when it does not start with "QUICK_RESULT\t".
std::optional<QuickCleanReport> parseQuickCleanResult(std::string_view output);

// How one scanner run ended, as the tray saw it.
struct ScannerRun {
    bool readOk = false;  // the output was read to its end
    bool exited = false;  // the process exited rather than died of a signal
    int exitStatus = -1;
    std::string_view output;
};

// A run counts only when its output was read and it exited with status 0.
std::optional<PanelSnapshot> snapshotFromRun(const ScannerRun& run);
std::optional<QuickCleanReport> quickCleanFromRun(const ScannerRun& run);

}  // namespace quorvel::tray
