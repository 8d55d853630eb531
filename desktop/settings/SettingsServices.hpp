#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/DownloadSpeedSample.hpp"
#include "linux/automation/LinuxDistributionChannel.hpp"
#include "linux/automation/LinuxReleaseFeed.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"
#include "linux/desktop/LinuxUpdateService.hpp"

namespace quorvel {

class SettingsStore;

// The library calls of the settings window. The members marked blocking run
// the service manager, write files or wait on the network: the window calls
// them off the main thread only. The others are called on the main thread.
struct SettingsServices {
    std::string home;  // the user's home folder

    // Blocking. Each throws an error whose what() is written for the user.
    std::function<void(bool enabled, std::int64_t intervalMinutes, std::int64_t thresholdGB)>
        setSchedule;                             // LinuxScheduleSupport::setEnabled
    std::function<void(bool)> setSmartTriggers;  // LinuxScheduleSupport::setSmartEnabled
    std::function<bool()> scheduleEnabled;       // LinuxScheduleSupport::isEnabled, never throws
    // automation.json from the store (LinuxAutomationPreferences).
    std::function<void(const SettingsStore&)> syncAutomation;
    // The program's cleaning mode over the window's store, which writes
    // panel-cleaning.json, the store's key and the mirror.
    std::shared_ptr<LinuxCleaningMode> cleaningMode;
    // Measures and stores the download speed (LinuxNetworkEstimate::refresh).
    std::function<void()> measureNetwork;
    // The update service with the channel it installs for.
    std::function<LinuxUpdateService::Result(const std::string& installedVersion,
                                             LinuxDistributionChannel channel)>
        checkForUpdates;
    std::function<LinuxUpdateService::StagedPackage(const LinuxReleaseFeed::Release&,
                                                    const LinuxReleaseFeed::Artifact&,
                                                    LinuxDistributionChannel channel)>
        downloadVerified;
    std::function<void(const LinuxUpdateService::StagedPackage&, LinuxDistributionChannel)> install;
    std::function<void(LinuxDistributionChannel)> restart;

    // Main thread: small local files and starting a program without waiting.
    std::function<void(bool)> setLaunchAtLogin;  // throws, what() for the user
    std::function<bool()> launchesAtLogin;
    std::function<std::optional<DownloadSpeedSample>()> networkSample;
    std::function<std::string()> logDirectory;
    std::function<void(const std::string& url)> open;          // LinuxDesktopSupport::open
    std::function<void(const std::string& address)> openMail;  // LinuxDesktopSupport::openMail
    std::function<LinuxDistributionChannel()> channel;         // of the running program
    std::function<std::string()> installedVersion;             // LinuxClientIdentity::version
    std::string documentationURL;
    std::string supportMailAddress;

    // This machine's services, the process's home folder and the shared
    // store's mirror.
    static SettingsServices live();
};

}  // namespace quorvel
