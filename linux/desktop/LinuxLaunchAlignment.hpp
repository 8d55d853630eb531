#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "linux/desktop/LinuxCleaningMode.hpp"
#include "platform/SettingsStore.hpp"

namespace quorvel {

// The desktop program's launch brings the background services in line with
// its settings: the launch report, the top-bar panel's cleaning mode and
// markers, the automation mirror, the background timer and the watcher. A
// service that cannot start turns its setting off. Blocking: runs off the
// main thread.
struct LinuxLaunchAlignment {
    // The services the alignment starts; live() is this machine's.
    struct Services {
        std::function<void()> reportLaunch;
        // Throw with the text the status line shows.
        std::function<void(bool enabled, std::int64_t intervalMinutes, std::int64_t thresholdGB)>
            setSchedule;
        std::function<void(bool enabled)> setSmartTriggers;

        static Services live();
    };

    // What the main window shows of it.
    struct Aligned {
        bool panelNeedsNewSession = false;
        bool panelUpdateNeedsNewSession = false;
        // For the status line; "" when everything started.
        std::string message;
    };

    // Over the mode's store; an empty service is skipped.
    static Aligned alignBackgroundServices(LinuxCleaningMode& mode, const std::string& home,
                                           const Services& services);
};

}  // namespace quorvel
