#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/UserError.hpp"

namespace quorvel {

// The systemd user units of background scans (a one-shot scan service started
// by a timer) and of the Smart Triggers watcher. They run the installed
// scanner wrapper; this code only writes, enables, disables and removes them.
// Unit files are ours only when their first line is kOwnershipMarker; others
// are never changed or removed.
struct LinuxScheduleSupport {
    static constexpr const char* kOwnershipMarker = "# Managed by Quorvel Linux";
    static constexpr const char* kScanService = "quorvel-linux-scan.service";
    static constexpr const char* kScanTimer = "quorvel-linux-scan.timer";
    static constexpr const char* kSmartTriggersService = "quorvel-linux-smart-triggers.service";

    // A failure with the message the settings window shows.
    class ScheduleError : public UserError {
    public:
        explicit ScheduleError(const std::string& message) : UserError(message) {}
    };

    // A service manager that does not answer within this time fails the call.
    static constexpr double kSystemctlTimeoutSeconds = 30;

    // Enabling writes the scan service (threshold in decimal GB, 0...1000) and
    // the timer (interval 5, 15 or 60 minutes), reloads the service manager,
    // enables and restarts the timer. Disabling stops and disables the timer
    // (skipped when our unit files are already gone; a unit the service
    // manager does not know counts as disabled), removes our files and
    // reloads. The threshold is checked either way, the interval only when
    // enabling. Throws ScheduleError or std::system_error. A failed enable
    // takes back what it wrote (our earlier files keep their text, new ones
    // go); a failed disable leaves the steps already done.
    static void setEnabled(bool enabled, std::int64_t intervalMinutes, std::int64_t thresholdGB);

    // The same for the Smart Triggers service; enabling also requires the
    // service manager to report it active afterwards.
    static void setSmartEnabled(bool enabled);

    // Our timer file is there and the service manager reports it enabled.
    // Never throws.
    static bool isEnabled();

    // <XDG_CONFIG_HOME when absolute, else ~/.config>/systemd/user.
    static std::string unitDirectory();

    // The unit texts, with the wrapper script in force.
    static std::string scanServiceText(std::int64_t thresholdGB);
    static std::string scanTimerText(std::int64_t intervalMinutes);
    static std::string smartTriggersServiceText();

    // Runs the service manager client with "--user" and arguments, for at most
    // kSystemctlTimeoutSeconds; its standard output on exit status 0, else
    // ScheduleError with its trimmed standard error or a fixed message.
    static std::string systemctl(const std::vector<std::string>& arguments);
};

}  // namespace quorvel
