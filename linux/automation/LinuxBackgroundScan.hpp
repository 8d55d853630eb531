#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileScanSnapshot.hpp"
#include "platform/Dates.hpp"

namespace quorvel {

// The time of the last storage notification, shared by the desktop program and
// the scanner so that the safe-cache notification comes at most once every
// twelve hours, whichever program sends it.
//
// The protocol of a sender: read lastNotifiedAt, ask shouldNotify, send, and
// only when the notifier reports success call recordNotification (ignoring its
// failure).
struct LinuxBackgroundScan {
    static constexpr double kNotificationIntervalSeconds = 43'200;
    // How far ahead of now a stamp may lie and still count.
    static constexpr double kFutureStampToleranceSeconds = 86'400;

    // <state home>/quorvel-linux/last-storage-notification (see
    // LinuxStateFiles::stateHome).
    static std::string stateFile(const std::string& home);

    // The recorded time; nothing when the file is missing, unreadable or does
    // not hold a finite number of seconds since 1970 (text with or without a
    // fraction, white space around it ignored).
    static std::optional<Date> lastNotifiedAt(const std::string& home);

    // Writes the seconds since 1970 in the shortest form that reads back
    // exactly, always with a point ("1700000000.0"), and a line feed;
    // atomically, file 0600, missing folders with the default mode. Throws
    // std::system_error.
    static void recordNotification(Date at, const std::string& home);

    // thresholdGB is at least 1 (0 turns notifications off), safeBytes reach
    // thresholdGB × 10^9, and there is no earlier notification or now is at
    // least twelve hours after it. A date up to a day in the future blocks
    // until twelve hours after it; one further ahead counts as none.
    static bool shouldNotify(std::int64_t safeBytes, std::int64_t thresholdGB,
                             std::optional<Date> lastNotifiedAt, Date now);
    // The part of it no earlier notification changes: thresholdGB is at
    // least 1 and safeBytes reach it.
    static bool reachesThreshold(std::int64_t safeBytes, std::int64_t thresholdGB);

    // Bytes of the rows whose rule is actionable and graded safe, the
    // "docker.dangling" row aside (it overlaps the unused images). The rows'
    // selection plays no part.
    static std::int64_t safeBytes(const std::vector<FileScanSnapshot>& snapshots);

    // The safe-cache notification both programs send, with the safe bytes
    // already in words.
    static constexpr std::string_view kNotificationTitle = "Safe caches are ready to clean";
    static std::string notificationBody(std::string_view safeBytesText);

    // The text recordNotification writes.
    static std::string stampText(Date at);
};

}  // namespace quorvel
