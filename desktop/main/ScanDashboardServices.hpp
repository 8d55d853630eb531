#pragma once

#include <atomic>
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
#include "core/FileScanSnapshot.hpp"
#include "core/LocalModelInventory.hpp"
#include "linux/automation/desktop/LinuxCleaningMode.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/scan/LinuxPublishGate.hpp"
#include "linux/scan/LinuxScanProgress.hpp"
#include "linux/scan/LinuxScanRow.hpp"
#include "platform/Dates.hpp"
#include "platform/Environment.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/Url.hpp"

namespace quorvel {

// One scan generation: the values fixed when it started, which its task never
// re-reads from the window, and the task's own publishing state.
struct ScanDashboardScanRun {
    std::int64_t generation = 0;
    std::vector<LinuxScanRow> baseline;   // the rows on screen at the start
    FileScanEngine::Selection selection;  // rule id -> isSelected of every baseline row
    std::string home;
    std::vector<std::string> customPaths;
    std::vector<std::string> projectRoots;
    std::vector<std::string> excluded;  // as configured; filteredRules canonicalizes them
    Environment environment;

    // The rows published so far, per batch; changed only by publishScanBatch.
    std::map<LinuxScanBatch, std::vector<FileScanSnapshot>> fresh;
    LinuxPublishGate gate;
};

// How the cleaning history's folder looked at one moment: a record written,
// replaced or removed (a clean-up of another program, a restore) changes it.
// A record is replaced by a new file, so its entry's inode changes too.
struct ScanDashboardHistoryStamp {
    bool exists = false;
    std::int64_t changedNanoseconds = 0;  // the folder's modification time
    std::uint64_t entries = 0;            // a hash of its entries' names and inodes

    friend bool operator==(const ScanDashboardHistoryStamp&,
                           const ScanDashboardHistoryStamp&) = default;
};

// What the scan task gathered off the main thread for its finish.
struct ScanDashboardScanOutcome {
    // Each already passed through filteredRules.
    std::vector<FileScanRule> catalogRules;
    std::vector<FileScanRule> projectRules;
    std::vector<FileScanRule> inventoryRules;
    std::optional<DownloadSpeedSample> downloadSpeed;  // read again for home
    std::optional<std::int64_t> freeDiskBytes;         // read after the measurements
    // The history as it was when the scan started; none when not read.
    std::optional<ScanDashboardHistoryStamp> history;
};

// One accepted estimate request, copied from the window when it was made.
struct ScanDashboardEstimateRequest {
    std::int64_t revision = 0;
    // The model's newest revision, written on the main thread: once it moved
    // past this request's, the estimate's result would be dropped, so its
    // planning stops. None: it never stops for that.
    std::shared_ptr<const std::atomic<std::int64_t>> latestRevision;
    // The measured rows on screen, those whose rule is not cleanable marked
    // unselected.
    std::vector<FileScanSnapshot> rows;
    std::shared_ptr<const std::vector<FileScanRule>> rules;  // scanRules
    std::string home;
    std::optional<LocalModelInventory> inventory;
    std::vector<std::string> projectRoots;
    Environment environment;
};

// The figures an estimate computed, applied only while its revision is current.
struct ScanDashboardCleaningEstimate {
    std::int64_t revision = 0;
    std::int64_t selectedReadyBytes = 0;
    std::int64_t quickReadyBytes = 0;
    std::map<std::string, std::int64_t> quickReadyByCategory;
    std::int64_t unavailableSelectedBytes = 0;

    friend bool operator==(const ScanDashboardCleaningEstimate&,
                           const ScanDashboardCleaningEstimate&) = default;
};

// A safe-cache notification that passed the window's own settings; whether it
// is sent depends on the shared stamp file.
struct ScanDashboardStorageNotification {
    std::string home;
    std::int64_t safeBytes = 0;
    std::int64_t thresholdGB = 0;
    std::string title;
    std::string body;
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

    // The scan's collectors and measurement.
    std::function<std::vector<FileScanRule>(const std::string& home,
                                            const std::vector<std::string>& projectRoots,
                                            const std::vector<std::string>& excluded)>
        projectRules;
    std::function<std::vector<FileScanSnapshot>(const Selection& selection)> commandRows;
    std::function<std::vector<FileScanRule>(const std::string& home,
                                            const std::vector<std::string>& customPaths)>
        inventoryRules;
    std::function<LinuxLocalModels::Loaded(const std::string& home, const Environment& environment,
                                           const Selection& selection)>
        models;
    std::function<std::vector<FileScanSnapshot>(const std::vector<FileScanRule>& rules,
                                                const Selection& selection)>
        measure;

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

    // The process's home folder, environment, wall clock, application log,
    // the shared settings store and this machine's tools.
    static ScanDashboardServices live();
};

}  // namespace quorvel
