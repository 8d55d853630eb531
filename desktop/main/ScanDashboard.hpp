#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardServices.hpp"
#include "desktop/main/ScanDashboardState.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/Node.hpp"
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
    // Reads home's saved launch on a thread of its own: a program that starts
    // it before its toolkit has it in hand for the window's first render.
    // The window takes what it read (thousands of rows) rather than copying
    // it, so that nothing holds them once the window shows newer ones.
    static std::future<ScanDashboardSavedLaunch> readSavedLaunch(std::string home);

    // store outlives the window and the work it started (the shared store does).
    ScanDashboard(rt::Executor& mainExecutor, SettingsStore& store, ScanDashboardServices services,
                  ScanDashboardHooks hooks, ScanDashboardOptions options);
    ~ScanDashboard() override;
    ScanDashboard(const ScanDashboard&) = delete;
    ScanDashboard& operator=(const ScanDashboard&) = delete;

    ui::Host& host() { return host_; }
    ui::Node body() override;

    // The state, changed only through the window's own actions.
    ScanDashboardModel& model();
    const ScanDashboardModel& model() const;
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

private:
    SettingsStore& store_;
    ui::Host host_;
    std::shared_ptr<ScanDashboardState> state_;
    // Beside the state, not in it: the flow holds the model, so keeping it in
    // the state would keep the state alive for ever.
    std::optional<CleanupFlow> cleanup_;
    // A write to any key the model mirrors, from any window, re-renders.
    std::vector<SettingsStore::Subscription> subscriptions_;
};

}  // namespace quorvel
