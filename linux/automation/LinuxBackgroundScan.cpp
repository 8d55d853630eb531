/*
 * Decides whether a storage notification is due and keeps the time of the last one in a small text
 * file. The bytes summed by safeBytes and the time read by lastNotifiedAt go into shouldNotify;
 * after a successful send, recordNotification replaces the stamp. No state is held in memory, so
 * separate programs coordinate through that file alone. An unusable stamp reads as no earlier
 * notification, which lets the next one through.
 */
#include "linux/automation/LinuxBackgroundScan.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/ByteCount.hpp"
#include "linux/automation/LinuxStateFiles.hpp"
#include "linux/commands/ContainerImageRows.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"

namespace quorvel {

std::string LinuxBackgroundScan::stateFile(const std::string& home) {
    return paths::join(LinuxStateFiles::stateHome(home), "quorvel-linux/last-storage-notification");
}

std::optional<Date> LinuxBackgroundScan::lastNotifiedAt(const std::string& home) {
    std::optional<std::string> text = privatefiles::read(stateFile(home), 4096);
    if (!text || !text::isValidUtf8(*text)) {
        return std::nullopt;
    }
    // std::from_chars does not skip leading white space and leaves a trailing line feed unread, so
    // both ends are trimmed before parsing.
    std::string trimmed = text::trim(*text);
    double seconds = 0;
    const char* end = trimmed.data() + trimmed.size();
    auto [stop, error] = std::from_chars(trimmed.data(), end, seconds);
    // Requiring stop to reach the end rejects "12abc", which would otherwise read as 12.
    // from_chars also accepts "nan" and "inf", hence the separate finiteness test.
    if (trimmed.empty() || error != std::errc() || stop != end || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    return Date::fromUnix(seconds);
}

std::string LinuxBackgroundScan::notificationBody(std::string_view safeBytesText) {
    return "Quorvel found about " + std::string(safeBytesText) +
           " of safe caches. Open the app to review them.";
}

std::string LinuxBackgroundScan::stampText(Date at) {
    // With "{}" fmt gives the shortest digits that read back to the same double, so a stamp
    // survives the round trip exactly.
    std::string number = fmt::format("{}", at.unixTime());
    // A whole number such as 1700000000 gets ".0" appended. Text that already has a point or an
    // exponent stays as it is; the "n" catches nan and inf, which a suffix would spoil.
    if (number.find_first_of(".eEn") == std::string::npos) {
        number += ".0";
    }
    return number + "\n";
}

void LinuxBackgroundScan::recordNotification(Date at, const std::string& home) {
    const std::string path = stateFile(home);
    // The folders must exist before the write. Errors from either step pass to the caller, who has
    // already sent the notification by then.
    LinuxStateFiles::createFolders(paths::parent(path));
    privatefiles::writeAtomically(path, stampText(at));
}

bool LinuxBackgroundScan::reachesThreshold(std::int64_t safeBytes, std::int64_t thresholdGB) {
    // Compared in 128 bits: a threshold too large for 64-bit bytes is never reached.
    return thresholdGB >= 1 &&
           static_cast<__int128>(safeBytes) >= static_cast<__int128>(thresholdGB) * 1'000'000'000;
}

bool LinuxBackgroundScan::shouldNotify(std::int64_t safeBytes, std::int64_t thresholdGB,
                                       std::optional<Date> lastNotifiedAt, Date now) {
    if (!reachesThreshold(safeBytes, thresholdGB)) {
        return false;
    }
    if (!lastNotifiedAt) {
        return true;
    }
    // Negative when the stamp lies ahead of now. A stamp 60 seconds ahead gives -60, which meets
    // neither condition below and so blocks.
    const double since = now.secondsSince(*lastNotifiedAt);
    // A stamp far ahead comes from a clock that was wrong once; honouring it
    // would silence the notification until that day.
    return since >= kNotificationIntervalSeconds || since < -kFutureStampToleranceSeconds;
}

std::int64_t LinuxBackgroundScan::safeBytes(const std::vector<FileScanSnapshot>& snapshots) {
    std::int64_t total = 0;
    for (const FileScanSnapshot& row : snapshots) {
        // All three conditions must hold. The row left out by leftOutOfTotals may itself be graded
        // safe, but its bytes would be counted twice.
        if (row.rule().isActionable && !container_image_rows::leftOutOfTotals(row.id()) &&
            LinuxCatalog::risk(row.rule()) == CleanupRisk::safe) {
            total = addBytes(total, row.sizeBytes());
        }
    }
    return total;
}

}  // namespace quorvel
