#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/DownloadSpeedSample.hpp"

namespace quorvel {

// network-speed.json: the last download-speed measurement, from which the
// windows estimate how long re-downloading a cache would take. The scanner's
// background cycle and the settings window refresh it.
struct LinuxNetworkEstimate {
    // A measurement; throws when it fails.
    using Measure = std::function<DownloadSpeedSample()>;

    // home/.local/state/quorvel-linux/network-speed.json, always below the
    // given home folder.
    static std::string file(const std::string& home);

    // Unless disabled or the connection is metered (nmcli, when found, reports
    // a device whose GENERAL.METERED begins with "yes"), measures with
    // NetworkSpeedProbe::measure and stores the sample (folder 0700, file 0600,
    // atomically; nothing is written through a symbolic link). Blocks while
    // nmcli and the download run. Every failure ends the call quietly and
    // leaves the old file.
    static void refresh(const std::string& home, bool enabled);
    static void refresh(const std::string& home, bool enabled, const Measure& measure);

    // The stored sample when its speed lies within 1...10^12 bytes per second;
    // nothing for a missing, linked, unreadable or malformed file.
    static std::optional<DownloadSpeedSample> sample(const std::string& home);

    // nmcli reports a metered connection; false when nmcli is missing or fails.
    static bool isMetered();
};

}  // namespace quorvel
