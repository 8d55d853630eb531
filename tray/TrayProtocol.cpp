/*
 * Turns the scanner's raw output into a PanelSnapshot or a QuickCleanReport. A run first has to
 * pass the check of its read and exit flags, then its text has to open with the expected marker;
 * failing either gives nothing rather than a half-filled record. Past that point parsing is
 * lenient: unknown lines are dropped, and figures go through parse_bytes, which falls back to 0.
 * The functions share no state, and the records hold their own copies of the text, so they do not
 * depend on the output buffer afterwards.
 */
#include "TrayProtocol.hpp"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/glib/GOwned.hpp"

namespace quorvel::tray {
namespace {

using Strv = glib::GStrvPtr;

// Splits `text` at line feeds; a final line feed ends the last line rather
// than starting an empty one.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A line usable as text: valid UTF-8 and free of NUL bytes.
bool validLine(std::string_view line) {
    return g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr) &&
           line.find('\0') == std::string_view::npos;
}

// The last piece keeps any TABs beyond `maxPieces`: "CATEGORY\tExtra\t5\tmore" split into 3 ends
// in "5\tmore", which no longer reads as a number. An empty line gives no pieces at all. The copy
// supplies the terminating NUL that g_strsplit needs and a string_view does not promise.
Strv splitFields(std::string_view line, int maxPieces) {
    std::string copy(line);
    return Strv(g_strsplit(copy.c_str(), "\t", maxPieces));
}

// Permanent deletion only when the field plainly says 0; a value that does
// not read as a number, or none at all, keeps the files restorable.
int trashModeOf(const char* field) {
    if (field == nullptr) {
        return 1;
    }
    char* end = nullptr;
    errno = 0;
    gint64 value = g_ascii_strtoll(field, &end, 10);
    // A value of 0 is not proof enough: an empty field also converts to 0 but leaves `end` at its
    // start, and "0x" converts to 0 with `end` on the x.
    bool zero = end != field && *end == '\0' && errno == 0 && value == 0;
    return zero ? 0 : 1;
}

std::size_t pieceCount(char** pieces) {
    std::size_t n = 0;
    while (pieces[n] != nullptr) {
        ++n;
    }
    return n;
}

}  // namespace

std::int64_t parse_bytes(const char* field) {
    if (field == nullptr) {
        return 0;
    }
    char* end = nullptr;
    // Cleared first because a successful conversion leaves an old errno in place. On overflow the
    // returned value is clamped to the 64-bit limit and looks genuine, so errno is the only sign
    // of it.
    errno = 0;
    gint64 value = g_ascii_strtoll(field, &end, 10);
    if (end == field || *end != '\0' || errno == ERANGE || value < 0) {
        return 0;
    }
    return value;
}

std::optional<PanelSnapshot> parsePanelSnapshot(std::string_view output) {
    // The closing line feed belongs to the marker, so output cut off within its first line is
    // refused.
    constexpr std::string_view kMarker = "PANEL\t1\n";
    if (output.substr(0, kMarker.size()) != kMarker) {
        return std::nullopt;
    }
    PanelSnapshot snap;
    // The marker line passes through here too and matches no word. When a figure's word is
    // repeated, the last line wins.
    for (std::string_view line : splitLines(output)) {
        if (!validLine(line)) {
            continue;
        }
        Strv pieces = splitFields(line, 3);
        char** p = pieces.get();
        std::size_t n = pieceCount(p);
        if (n == 0) {
            continue;
        }
        const char* word = p[0];
        const char* value = n > 1 ? p[1] : nullptr;
        if (std::strcmp(word, "QUICK") == 0) {
            snap.quickBytes = parse_bytes(value);
        } else if (std::strcmp(word, "TRASH_MODE") == 0) {
            snap.trashMode = trashModeOf(value);
        } else if (std::strcmp(word, "TOTAL_FOUND") == 0) {
            snap.totalFound = parse_bytes(value);
        } else if (std::strcmp(word, "TODAY") == 0) {
            snap.today = parse_bytes(value);
        } else if (std::strcmp(word, "ALL_TIME") == 0) {
            snap.allTime = parse_bytes(value);
        } else if (std::strcmp(word, "LAST_FREED") == 0) {
            snap.lastFreed = parse_bytes(value);
        } else if (std::strcmp(word, "LAST_AT") == 0) {
            snap.lastAt = parse_bytes(value);
        } else if (std::strcmp(word, "HISTORY_UNAVAILABLE") == 0) {
            snap.historyUnavailable = true;
        } else if (std::strcmp(word, "CATEGORY") == 0 && n == 3 &&
                   snap.categories.size() < kMaxCategoryRows) {
            snap.categories.push_back(CategoryRow{p[1], parse_bytes(p[2])});
        }
    }
    return snap;
}

std::optional<QuickCleanReport> parseQuickCleanResult(std::string_view output) {
    constexpr std::string_view kWord = "QUICK_RESULT\t";
    if (output.substr(0, kWord.size()) != kWord) {
        return std::nullopt;
    }
    std::vector<std::string_view> lines = splitLines(output);
    QuickCleanReport report;
    // front() exists because the matched prefix makes the output non-empty. Five pieces are the
    // word itself plus four figures.
    Strv pieces = splitFields(lines.front(), 5);
    char** p = pieces.get();
    std::size_t n = pieceCount(p);
    auto field = [&](std::size_t i) -> std::int64_t {
        // Trims in place within the split copy. parse_bytes accepts leading but not trailing white
        // space, so " 4 " or a figure before a carriage return would otherwise count as 0.
        return i < n ? parse_bytes(g_strstrip(p[i])) : 0;
    };
    report.completed = field(1);
    report.bytes = field(2);
    report.skipped = field(3);
    report.historyFailed = field(4) != 0;

    constexpr std::string_view kSkip = "SKIP\t";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.substr(0, kSkip.size()) != kSkip) {
            continue;
        }
        line.remove_prefix(kSkip.size());
        if (validLine(line)) {
            report.skipTexts.emplace_back(line);
        } else {
            // Keep the line visible to the user; only the broken bytes are replaced.
            std::string copy(line);
            // NULs become spaces before the repair, so "nul\0here" reads "nul here";
            // g_utf8_make_valid then substitutes the replacement character for the remaining
            // invalid bytes.
            std::replace(copy.begin(), copy.end(), '\0', ' ');
            glib::GChars valid(g_utf8_make_valid(copy.data(), static_cast<gssize>(copy.size())));
            report.skipTexts.push_back(valid.str());
        }
    }
    return report;
}

namespace {
// Even complete-looking output is discarded after a non-zero exit or a signal, since all three
// conditions must hold.
bool succeeded(const ScannerRun& run) {
    return run.readOk && run.exited && run.exitStatus == 0;
}
}  // namespace

std::optional<PanelSnapshot> snapshotFromRun(const ScannerRun& run) {
    return succeeded(run) ? parsePanelSnapshot(run.output) : std::nullopt;
}

std::optional<QuickCleanReport> quickCleanFromRun(const ScannerRun& run) {
    return succeeded(run) ? parseQuickCleanResult(run.output) : std::nullopt;
}

}  // namespace quorvel::tray
