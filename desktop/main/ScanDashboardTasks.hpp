#pragma once

// The tasks that feed the main window's state, shared by the window's own
// files (ScanDashboard, ScanDashboardTasks, ScanDashboardLaunch) only.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FileScanSnapshot.hpp"
#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardServices.hpp"
#include "desktop/main/ScanDashboardState.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "platform/Dates.hpp"
#include "platform/rt/CancellationToken.hpp"
#include "platform/rt/ProcessJobs.hpp"
#include "platform/rt/Task.hpp"

namespace quorvel {

namespace scan_dashboard {

using StatePtr = std::shared_ptr<ScanDashboardState>;

// The job on a thread of its own, counted as a process job (rt::ProcessJobs)
// of that kind.
template <class T>
rt::Task<T> blockingTask(std::function<T()> job,
                         rt::ProcessJobs::Kind kind = rt::ProcessJobs::Kind::ordinary) {
    auto awaiter = rt::countedOffMain(std::move(job), kind);
    T value = co_await awaiter;
    co_return value;
}

// The job on a thread of its own, as a task to await or start as a child.
template <class T, class F>
rt::Task<T> blocking(F job) {
    return blockingTask<T>(std::function<T()>(std::move(job)));
}

// --- The scan tasks (ScanDashboardTasks.cpp)

// Starts the work a transition of the model returned, in its order, through
// the one runner: the window's own tasks, the clean-up's through cleanupOf.
void runEffects(const StatePtr& state, ScanDashboardEffects effects);
// runEffects, then a render.
void settle(const StatePtr& state, ScanDashboardEffects effects);
// The clean-up flow over the state's model and clean-up services, whose
// other work and renders go to settle. The flow and its tasks hold the state.
CleanupFlow cleanupOf(const StatePtr& state);

// One scan generation: its collectors off the main thread, its batches
// published in their fixed order and its finish.
rt::Task<void> scanTask(StatePtr state, ScanDashboardScanRun run);
rt::Task<void> estimateTask(StatePtr state, LinuxDashboardSession::EstimateRequest request);
rt::Task<void> saveCacheTask(std::vector<FileScanSnapshot> rows, Date savedAt, std::string home);
// Sends it through the services' notifier when the shared stamp allows it.
rt::Task<void> notifyTask(LinuxDashboardSession::StorageNotification notification,
                          const ScanDashboardServices& services);
// Reads the footer's figures again and applies them.
rt::Task<void> footerTask(StatePtr state);
// While the page is shown: the rescan passes and the history watch.
rt::Task<void> rescanLoop(std::weak_ptr<ScanDashboardState> weak, rt::CancellationToken token);
rt::Task<void> historyWatch(std::weak_ptr<ScanDashboardState> weak, rt::CancellationToken token);

// --- The launch sequence (ScanDashboardLaunch.cpp)

// The first appearance: the background services, the cached scan and the
// footer, the launch scan and the welcome window.
rt::Task<void> launchTask(StatePtr state);

}  // namespace scan_dashboard

}  // namespace quorvel
