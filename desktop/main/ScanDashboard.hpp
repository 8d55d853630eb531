#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardServices.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/View.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/Executor.hpp"

namespace quorvel {

// The main window: the model's state shown as a page, with the tasks that
// feed it. A scan publishes the cached rows at once, then catalog, command,
// inventory and project rows in that order, each in one merge; estimates
// follow every finished scan and selection change; the launch sequence runs
// on the first appearance and the rescan loop while the page is shown. The
// blocking work runs off the main thread; results are applied on it and
// dropped when a newer scan or estimate owns the state.
class ScanDashboard : public ui::View {
public:
    // What the window asks of the native bridge and the window table.
    struct Hooks {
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
    struct SavedLaunch {
        std::string home;
        ScanDashboardModel::PreparedScan cached;
        std::optional<DownloadSpeedSample> downloadSpeed;

        static SavedLaunch read(const std::string& home);
    };
    // Reads home's saved launch on a thread of its own: a program that starts
    // it before its toolkit has it in hand for the window's first render.
    // The window takes what it read (thousands of rows) rather than copying
    // it, so that nothing holds them once the window shows newer ones.
    static std::future<SavedLaunch> readSavedLaunch(std::string home);

    struct Options {
        // The running program's file (/proc/self/exe), for the update
        // channel; "" when unknown.
        std::string executablePath;
        std::chrono::steady_clock::duration rescanPass = std::chrono::seconds(30);
        // How often the cleaning history is looked at for changes made elsewhere.
        std::chrono::steady_clock::duration historyPass = std::chrono::seconds(2);
        // The saved launch being read (readSavedLaunch); without it, or for
        // another home, the launch reads its own.
        std::future<SavedLaunch> savedLaunch;
    };

    // store outlives the window and the work it started (the shared store does).
    ScanDashboard(rt::Executor& mainExecutor, SettingsStore& store, ScanDashboardServices services,
                  Hooks hooks, Options options);
    ~ScanDashboard() override;
    ScanDashboard(const ScanDashboard&) = delete;
    ScanDashboard& operator=(const ScanDashboard&) = delete;

    ui::Host& host() { return host_; }
    ui::Node body() override;

    // The state; after changing it outside the window's own actions, call changed().
    ScanDashboardModel& model();
    const ScanDashboardModel& model() const;
    void changed();
    SettingsStore& store() { return store_; }

    // The operations other parts of the window call (the cleanup's end).
    void startScan();
    void reloadFooter();
    // The cleaning history window put these paths back from the Trash.
    void restored(const std::vector<std::string>& paths);
    // The program is ending: a clean-up going now stops after its current
    // entry, the header saying so until it has saved its record.
    void stopCleaning();

    // The launch sequence ran its first-appearance part and its background
    // work came back.
    bool launched() const;

    struct State;

private:
    SettingsStore& store_;
    ui::Host host_;
    std::shared_ptr<State> state_;
    // Beside the state, not in it: the flow holds the model, so keeping it in
    // the state would keep the state alive for ever.
    std::optional<CleanupFlow> cleanup_;
    // A write to any key the model mirrors, from any window, re-renders.
    std::vector<SettingsStore::Subscription> subscriptions_;
};

}  // namespace quorvel
