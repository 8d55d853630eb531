#pragma once

// The main window's state, shared by the window's own files (ScanDashboard,
// ScanDashboardTasks, ScanDashboardLaunch), with what the window is given:
// its hooks, its options and the saved launch (ScanDashboardHooks,
// ScanDashboardOptions and ScanDashboardSavedLaunch).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/DownloadSpeedSample.hpp"
#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardServices.hpp"
#include "desktop/ui/Host.hpp"
#include "platform/SettingsStore.hpp"

namespace quorvel {

// What the window asks of the native bridge and the window table.
struct ScanDashboardHooks {
    // Names the disclosure buttons of rows just drawn.
    std::function<void()> scheduleDisclosureNames;
    // Calls resume once from the main loop after at least `milliseconds`;
    // empty: a timer of the main executor.
    std::function<void(std::int32_t milliseconds, std::function<void()> resume)> defer;
    std::function<void(const std::string& id)> openWindow;
    // Calls done once from the main loop after the window has drawn what
    // it shows now; empty: at once.
    std::function<void(std::function<void()> done)> afterDraw;
};

// What a launch shows before its scan: the saved rows (with what the
// window derives from them, made where they are read) and the download
// speed. (The footer's figures come on their own: a large history never
// holds back the rows or the scan.)
struct ScanDashboardSavedLaunch {
    std::string home;
    ScanDashboardModel::PreparedScan cached;
    std::optional<DownloadSpeedSample> downloadSpeed;

    static ScanDashboardSavedLaunch read(const std::string& home);
};

// What the window is started with.
struct ScanDashboardOptions {
    // The running program's file (/proc/self/exe), for the update
    // channel; "" when unknown.
    std::string executablePath;
    std::chrono::steady_clock::duration rescanPass = std::chrono::seconds(30);
    // How often the cleaning history is looked at for changes made elsewhere.
    std::chrono::steady_clock::duration historyPass = std::chrono::seconds(2);
    // The saved launch being read (readSavedLaunch); without it, or for
    // another home, the launch reads its own.
    std::future<ScanDashboardSavedLaunch> savedLaunch;
};

// The main window's state: its model and what its tasks need beside it.
struct ScanDashboardState {
    ScanDashboardState(SettingsStore& store, ScanDashboardServices services,
                       ScanDashboardHooks hooks, ScanDashboardOptions options,
                       std::shared_ptr<ui::Host::Link> link)
        : model(std::move(services)),
          store(store),
          hooks(std::move(hooks)),
          options(std::move(options)),
          link(std::move(link)) {}

    ScanDashboardModel model;
    // What the clean-up's tasks reach (scan_dashboard::cleanupOf).
    CleanupServices cleanupServices;
    SettingsStore& store;
    ScanDashboardHooks hooks;
    ScanDashboardOptions options;
    std::shared_ptr<ui::Host::Link> link;
    // Set by a write to a mirrored key (any thread); the next sync reads them.
    std::atomic<bool> settingsChanged{true};
    bool savedLaunchApplied = false;

    // A render request (scan_dashboard::settle asks it after the work of a
    // transition).
    void changed() { link->markDirty(); }
    // The saved launch's rows and figures; the work it starts (none).
    [[nodiscard]] ScanDashboardEffects apply(ScanDashboardSavedLaunch saved) {
        savedLaunchApplied = true;
        return model.applySavedLaunch(saved.downloadSpeed, std::move(saved.cached));
    }
    void sync() {
        if (settingsChanged.exchange(false)) {
            model.readSettings(store);
        }
    }
};

}  // namespace quorvel
