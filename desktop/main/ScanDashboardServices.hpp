#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DownloadSpeedSample.hpp"
#include "core/FileScanEngine.hpp"
#include "core/FileScanRule.hpp"
#include "linux/desktop/LinuxCleaningMode.hpp"
#include "linux/scan/LinuxPublishGate.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "linux/session/LinuxScanCollection.hpp"
#include "platform/Dates.hpp"
#include "platform/Environment.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/Url.hpp"

namespace quorvel {

// One scan generation: the values fixed when it started, which its task never
// re-reads from the window, and the task's own publishing pace. The rows it
// publishes are the model's (ScanDashboardModel::State::scanRows).
struct ScanDashboardScanRun {
    std::int64_t generation = 0;
    FileScanEngine::Selection selection;  // rule id -> isSelected of every row shown at the start
    std::string home;
    std::vector<std::string> customPaths;
    std::vector<std::string> projectRoots;
    std::vector<std::string> excluded;  // as configured; the collection canonicalizes them
    Environment environment;

    LinuxPublishGate gate;
};

// What the scan task gathered off the main thread for its finish.
struct ScanDashboardScanOutcome {
    // Each as measured, without the rules of excluded folders.
    std::vector<FileScanRule> catalogRules;
    std::vector<FileScanRule> projectRules;
    std::vector<FileScanRule> inventoryRules;
    std::optional<DownloadSpeedSample> downloadSpeed;  // read again for home
    std::optional<std::int64_t> freeDiskBytes;         // read after the measurements
    // The history as it was when the scan started; none when not read.
    std::optional<LinuxDashboardSession::HistoryStamp> history;
    // When the scan ended.
    Date finishedAt;
};

// The library calls of the main window and its model. The model calls the
// first group on the main thread; the rest block and are called off it with
// copies of their inputs. live() is this machine's.
struct ScanDashboardServices {
    using Selection = std::map<std::string, bool>;
    struct UpdateOffer {
        std::string version;
        Url notesURL;
    };

    std::string home;  // the user's home folder
    Environment environment;
    std::function<Date()> now;
    // One line of the application log.
    std::function<void(const std::string&)> log;
    // Where the settings the model changes by itself are written
    // ("hasCompletedFirstManualCleanConfirm", "linuxShowAppDataPicker");
    // none leaves them in the model only.
    SettingsStore* settings = nullptr;
    // The program's cleaning mode, over the window's store; none cleans
    // into the Trash and aligns no panel file at launch.
    std::shared_ptr<LinuxCleaningMode> cleaningMode;

    // The scan's collectors and measurement, which a clean-up's preparation
    // shares; a default-made value holds the library's, without tool commands.
    LinuxScanCollection::Collectors collectors;

    // The launch's background services (LinuxLaunchAlignment).
    std::function<void()> reportLaunch;
    // Throw with the text the status line shows.
    std::function<void(bool enabled, std::int64_t intervalMinutes, std::int64_t thresholdGB)>
        setSchedule;
    std::function<void(bool enabled)> setSmartTriggers;
    // An offered release, or nothing (also on the apt channel and on errors).
    std::function<std::optional<UpdateOffer>(const Environment& environment,
                                             const std::string& executablePath)>
        checkForUpdate;
    std::function<bool(const std::string& title, const std::string& body)> notify;

    // The session's own reads and computations (LinuxDashboardSession),
    // which a default-made value holds too.
    std::function<LinuxDashboardSession::HistoryStamp(const std::string& home)> readHistoryStamp =
        LinuxDashboardSession::readHistoryStamp;
    std::function<LinuxDashboardSession::FooterFigures(const std::string& home)> loadFooter =
        LinuxDashboardSession::loadFooter;
    std::function<std::map<std::string, std::string>(const std::vector<FileScanRule>& rules,
                                                     const std::string& home)>
        readBuildTimes = LinuxDashboardSession::readBuildTimes;
    std::function<LinuxDashboardSession::CleaningEstimate(
        const LinuxDashboardSession::EstimateRequest& request)>
        computeCleaningEstimates = LinuxDashboardSession::computeCleaningEstimates;
    // Sends a notification through notify when the shared stamp allows it.
    std::function<bool(const LinuxDashboardSession::StorageNotification& notification,
                       const LinuxDashboardSession::Notifier& notify,
                       const std::function<Date()>& now)>
        deliverStorageNotification = LinuxDashboardSession::deliverStorageNotification;

    // The process's home folder, environment, wall clock, application log,
    // the shared settings store and this machine's tools.
    static ScanDashboardServices live();
};

}  // namespace quorvel
