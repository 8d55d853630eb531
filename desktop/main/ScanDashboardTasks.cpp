#include "desktop/main/ScanDashboardTasks.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/CleanCancellation.hpp"
#include "core/DownloadSpeedSample.hpp"
#include "core/FileScanRule.hpp"
#include "core/LocalModel.hpp"
#include "desktop/main/ScanDashboardWork.hpp"
#include "linux/automation/LinuxNetworkEstimate.hpp"
#include "linux/base/LinuxThreadPriority.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "linux/models/LinuxLocalModels.hpp"
#include "linux/scan/LinuxDiskSpace.hpp"
#include "linux/scan/LinuxPublishGate.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "linux/scan/LinuxScanProgress.hpp"
#include "linux/session/LinuxScanCollection.hpp"
#include "platform/Environment.hpp"
#include "platform/rt/Executor.hpp"
#include "platform/rt/TaskContext.hpp"

namespace quorvel::scan_dashboard {

namespace {

// blocking() for the scan's and estimates' measurements. Their walks stop
// once the program ends, and the program's end does not wait for them (they
// only read): nothing would show what they measure.
template <class T, class F>
rt::Task<T> measuring(F job) {
    return blockingTask<T>(std::function<T()>([job = std::move(job)]() mutable {
                               LinuxThreadPriority::lowerForMeasuring();
                               return CleanCancellation::withStopPredicate(
                                   [] { return rt::isCancelled() || rt::ProcessJobs::ending(); },
                                   job);
                           }),
                           rt::ProcessJobs::Kind::skippable);
}

// The services' clock; the system's without one.
Date now(const ScanDashboardServices& services) {
    return services.now ? services.now() : Date::now();
}

// Suspends until the main loop ran a one-shot timer of that length.
rt::Task<void> yieldToMainLoop(StatePtr state, std::int64_t milliseconds) {
    auto defer = state->hooks.defer;
    auto ms = static_cast<std::int32_t>(milliseconds);
    auto timer = rt::withContinuation<void>([defer, ms](rt::Continuation<void> resume) {
        auto fire = [resume] { resume.resume(); };
        if (defer) {
            defer(ms, fire);
        } else {
            rt::mainExecutor().postAfter(std::chrono::milliseconds(ms), fire);
        }
    });
    co_await timer;
}

rt::Task<void> paceMainLoop(StatePtr state, LinuxPublishGate* gate) {
    auto pause = yieldToMainLoop(state, gate->millisecondsUntilNext());
    co_await pause;
}

// One batch of the scan's collection, with what the window reads beside it.
struct Published {
    LinuxScanCollection::Batch batch;
    std::map<std::string, std::string> buildTimes;               // the projects' only
    std::optional<LinuxDashboardSession::HistoryStamp> history;  // the catalog's only
};

// The batches of one collection, handed from its thread to the scan's task:
// each is awaited on the main thread, in its order, and may come before or
// after it is awaited.
class CollectedBatches {
public:
    // Any thread.
    void give(Published published) {
        std::optional<rt::Continuation<Published>> waiting;
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_[published.batch.batch];
            slot.given = true;
            if (!slot.waiting) {
                slot.value = std::move(published);
                return;
            }
            waiting = std::move(slot.waiting);
            slot.waiting.reset();
        }
        waiting->resume(std::move(published));
    }
    // The collection ended: a batch it did not give (it had no collector)
    // comes empty.
    void close() {
        for (LinuxScanBatch batch : kAllLinuxScanBatches) {
            bool given = false;
            {
                std::lock_guard lock(mutex_);
                given = slots_[batch].given;
            }
            if (!given) {
                give(Published{.batch = {.batch = batch, .rules = {}, .rows = {}, .models = {}},
                               .buildTimes = {},
                               .history = {}});
            }
        }
    }
    static auto next(std::shared_ptr<CollectedBatches> batches, LinuxScanBatch batch) {
        return rt::withContinuation<Published>(
            [batches = std::move(batches), batch](rt::Continuation<Published> resume) {
                std::unique_lock lock(batches->mutex_);
                Slot& slot = batches->slots_[batch];
                if (slot.value) {
                    Published published = std::move(*slot.value);
                    slot.value.reset();
                    lock.unlock();
                    resume.resume(std::move(published));
                } else {
                    slot.waiting = std::move(resume);
                }
            });
    }

private:
    struct Slot {
        std::optional<Published> value;
        std::optional<rt::Continuation<Published>> waiting;
        bool given = false;
    };
    std::mutex mutex_;
    std::map<LinuxScanBatch, Slot> slots_;
};

// What the scan reads again once everything is measured.
struct AfterMeasuring {
    std::optional<DownloadSpeedSample> downloadSpeed;
    std::optional<std::int64_t> freeDiskBytes;
};

// The collection of one scan, its batches handed on as they come. Its walks
// stop once the program ends, and the program's end does not wait for them
// (they only read): nothing would show what they measure. It waits for the
// tools the commands started.
rt::Task<void> collecting(LinuxScanCollection::Request request,
                          std::shared_ptr<CollectedBatches> batches) {
    auto work = rt::countedOffMain(
        [request = std::move(request), batches] {
            CleanCancellation::withStopPredicate(
                [] { return rt::isCancelled() || rt::ProcessJobs::ending(); },
                [&request] { LinuxScanCollection::collect(request); });
            batches->close();
            return 0;
        },
        rt::ProcessJobs::Kind::skippable);
    co_await work;
}

// The collection of a scan: the collectors measure what they found
// themselves, so every measurement runs beside the catalog's; the batches go
// to batches with what the window reads beside them, and the task publishes
// them in their fixed order. A collection whose scan is no longer current
// runs to its end and its batches are dropped. Takes the run's selection.
LinuxScanCollection::Request scanRequest(const ScanDashboardServices& services,
                                         ScanDashboardScanRun& run,
                                         std::shared_ptr<CollectedBatches> batches) {
    LinuxScanCollection::Request request;
    request.home = run.home;
    request.environment = run.environment;
    request.selection = std::move(run.selection);
    request.collectors = services.collectors;
    request.projectRoots = run.projectRoots;
    request.customFolders = run.customPaths;
    request.excluded = run.excluded;
    request.modelsWithRules = true;
    request.lowerMeasuring = true;
    auto history = std::make_shared<std::optional<LinuxDashboardSession::HistoryStamp>>();
    // Before anything is measured: a clean-up recorded from now on is one
    // these rows may not show.
    request.beforeMeasuring = [history, read = services.readHistoryStamp, home = run.home] {
        *history = read(home);
    };
    request.publish = [batches = std::move(batches), history,
                       readBuildTimes = services.readBuildTimes,
                       home = run.home](LinuxScanCollection::Batch batch) {
        Published published{.batch = std::move(batch), .buildTimes = {}, .history = {}};
        if (published.batch.batch == LinuxScanBatch::projects) {
            published.buildTimes = readBuildTimes(published.batch.rules, home);
        } else if (published.batch.batch == LinuxScanBatch::catalog) {
            published.history = *history;
        }
        batches->give(std::move(published));
    };
    return request;
}

// Publishes a batch unless the scan is no longer current.
bool publish(const StatePtr& state, std::int64_t generation, LinuxScanBatch batch,
             std::vector<FileScanSnapshot> rows) {
    std::optional<ScanDashboardEffects> effects = state->model.publishScanBatch(
        batch, std::move(rows), generation, std::chrono::system_clock::now());
    if (!effects) {
        return false;
    }
    settle(state, std::move(*effects));
    return true;
}

// The window's own work: each effect starts its task over the state.
class WindowTasks final : public ScanDashboardWork {
public:
    explicit WindowTasks(StatePtr state) : state_(std::move(state)) {}

    void run(scan_effect::RunScan scan) override {
        rt::start(scanTask(state_, std::move(scan.run)));
    }
    void run(scan_effect::RunEstimate estimate) override {
        rt::start(estimateTask(state_, std::move(estimate.request)));
    }
    void run(scan_effect::SaveScanCache save) override {
        rt::start(saveCacheTask(std::move(save.rows), save.savedAt, std::move(save.home)));
    }
    void run(scan_effect::Notify notify) override {
        if (state_->model.services.notify) {
            rt::start(notifyTask(std::move(notify.notification), state_->model.services));
        }
    }
    void run(scan_effect::ReloadFooter /*footer*/) override { rt::start(footerTask(state_)); }
    void run(scan_effect::NameDisclosures /*names*/) override {
        if (state_->hooks.scheduleDisclosureNames) {
            state_->hooks.scheduleDisclosureNames();
        }
    }
    void run(scan_effect::Launch /*launch*/) override { rt::start(launchTask(state_)); }
    void run(scan_effect::Log log) override {
        if (state_->model.services.log) {
            state_->model.services.log(log.line);
        }
    }
    void run(scan_effect::Timing timing) override {
        LinuxThreadTrace::timing(timing.label, LinuxThreadTrace::millisecondsSince(timing.since));
    }

private:
    StatePtr state_;
};

}  // namespace

void runEffects(const StatePtr& state, ScanDashboardEffects effects) {
    WindowTasks window(state);
    quorvel::runEffects(cleanupOf(state), window, std::move(effects));
}

void settle(const StatePtr& state, ScanDashboardEffects effects) {
    runEffects(state, std::move(effects));
    state->changed();
}

CleanupFlow cleanupOf(const StatePtr& state) {
    std::weak_ptr<ScanDashboardState> weak = state;
    return CleanupFlow(std::shared_ptr<ScanDashboardModel>(state, &state->model),
                       state->cleanupServices, CleanupWindow{[weak](ScanDashboardEffects effects) {
                           if (auto held = weak.lock()) {
                               settle(held, std::move(effects));
                           }
                       }});
}

rt::Task<void> scanTask(StatePtr state, ScanDashboardScanRun run) {
    const auto started = std::chrono::system_clock::now();
    co_await rt::yieldOnce();
    if (!state->model.isCurrentScan(run.generation)) {
        co_return;
    }
    const std::string home = run.home;
    auto batches = std::make_shared<CollectedBatches>();
    rt::start(collecting(scanRequest(state->model.services, run, batches), batches));

    auto catalogBatch = CollectedBatches::next(batches, LinuxScanBatch::catalog);
    Published catalog = co_await catalogBatch;
    LinuxLocalModels::Loaded loaded =
        std::move(catalog.batch.models).value_or(LinuxLocalModels::Loaded{});
    if (!state->model.isCurrentScan(run.generation)) {
        co_return;
    }
    runEffects(state, state->model.scanInventoryRead(run.generation, std::move(loaded.inventory))
                          .value_or(ScanDashboardEffects{}));
    auto beforeCatalog = paceMainLoop(state, &run.gate);
    co_await beforeCatalog;
    std::vector<FileScanSnapshot> first = std::move(catalog.batch.rows);
    first.insert(first.end(), loaded.rows.begin(), loaded.rows.end());
    if (!publish(state, run.generation, LinuxScanBatch::catalog, std::move(first))) {
        co_return;
    }

    auto commandBatch = CollectedBatches::next(batches, LinuxScanBatch::commands);
    Published commands = co_await commandBatch;
    auto beforeCommands = paceMainLoop(state, &run.gate);
    co_await beforeCommands;
    if (!publish(state, run.generation, LinuxScanBatch::commands, std::move(commands.batch.rows))) {
        co_return;
    }

    auto inventoryBatch = CollectedBatches::next(batches, LinuxScanBatch::inventory);
    Published inventoryRows = co_await inventoryBatch;
    auto beforeInventory = paceMainLoop(state, &run.gate);
    co_await beforeInventory;
    if (!publish(state, run.generation, LinuxScanBatch::inventory,
                 std::move(inventoryRows.batch.rows))) {
        co_return;
    }

    auto projectBatch = CollectedBatches::next(batches, LinuxScanBatch::projects);
    Published projectRows = co_await projectBatch;
    auto beforeProjects = paceMainLoop(state, &run.gate);
    co_await beforeProjects;
    runEffects(state, state->model.buildTimesRead(run.generation, std::move(projectRows.buildTimes))
                          .value_or(ScanDashboardEffects{}));
    if (!publish(state, run.generation, LinuxScanBatch::projects,
                 std::move(projectRows.batch.rows))) {
        co_return;
    }

    if (!state->model.isCurrentScan(run.generation)) {
        co_return;
    }
    ScanDashboardScanOutcome outcome;
    outcome.catalogRules = std::move(catalog.batch.rules);
    outcome.projectRules = std::move(projectRows.batch.rules);
    outcome.inventoryRules = std::move(inventoryRows.batch.rules);
    outcome.history = catalog.history;
    auto readAfter = blocking<AfterMeasuring>([home] {
        return AfterMeasuring{LinuxNetworkEstimate::sample(home),
                              LinuxDiskSpace::availableBytes(home)};
    });
    AfterMeasuring after = co_await readAfter;
    outcome.downloadSpeed = after.downloadSpeed;
    outcome.freeDiskBytes = after.freeDiskBytes;
    auto beforeFinish = paceMainLoop(state, &run.gate);
    co_await beforeFinish;
    outcome.finishedAt = now(state->model.services);
    state->sync();
    if (std::optional<ScanDashboardEffects> effects =
            state->model.finishScan(run.generation, std::move(outcome))) {
        LinuxThreadTrace::timing("desktop scan generation=" + std::to_string(run.generation),
                                 LinuxThreadTrace::millisecondsSince(started));
        settle(state, std::move(*effects));
    }
}

rt::Task<void> estimateTask(StatePtr state, LinuxDashboardSession::EstimateRequest request) {
    auto compute = measuring<LinuxDashboardSession::CleaningEstimate>(
        [compute = state->model.services.computeCleaningEstimates, request = std::move(request)] {
            return compute(request);
        });
    LinuxDashboardSession::CleaningEstimate estimate = co_await compute;
    state->sync();
    if (std::optional<ScanDashboardEffects> effects =
            state->model.applyCleaningEstimates(estimate)) {
        settle(state, std::move(*effects));
    }
}

rt::Task<void> saveCacheTask(std::vector<FileScanSnapshot> rows, Date savedAt, std::string home) {
    // The program's end does not wait for it: the file is replaced whole or
    // not at all, and the next scan saves again.
    auto save = rt::countedOffMain(
        [rows = std::move(rows), savedAt, home] {
            LinuxScanCache::save(rows, savedAt, home);
            return 0;
        },
        rt::ProcessJobs::Kind::skippable);
    co_await save;
}

rt::Task<void> notifyTask(LinuxDashboardSession::StorageNotification notification,
                          const ScanDashboardServices& services) {
    auto deliver = blocking<bool>([notification = std::move(notification),
                                   deliverStorageNotification = services.deliverStorageNotification,
                                   notify = services.notify] {
        return deliverStorageNotification(notification, notify, [] { return Date::now(); });
    });
    co_await deliver;
}

rt::Task<void> footerTask(StatePtr state) {
    auto load = blocking<ScanDashboardModel::FooterFigures>(
        [loadFooter = state->model.services.loadFooter, home = state->model.services.home] {
            return loadFooter(home);
        });
    ScanDashboardModel::FooterFigures figures = co_await load;
    settle(state, state->model.footerLoaded(figures));
}

rt::Task<void> rescanLoop(std::weak_ptr<ScanDashboardState> weak, rt::CancellationToken token) {
    StatePtr state = weak.lock();
    if (!state || token.isCancelled()) {
        co_return;
    }
    for (;;) {
        auto sleep = rt::sleepFor(state->options.rescanPass, token);
        co_await sleep;
        if (token.isCancelled()) {
            co_return;
        }
        state->sync();
        settle(state, state->model.rescanPass(now(state->model.services)));
    }
}

// Looks at the history folder while the page is shown: a restore in the
// history window or a clean-up of another program (the tray's Quick Clean,
// a scheduled clean) changes what is on disk, so the footer and the rows
// are read again. A change counts once two looks agree: a clean-up that
// records as it goes is scanned after it, not after each of its saves.
rt::Task<void> historyWatch(std::weak_ptr<ScanDashboardState> weak, rt::CancellationToken token) {
    StatePtr state = weak.lock();
    if (!state || token.isCancelled()) {
        co_return;
    }
    const std::string home = state->model.services.home;
    const auto readHistoryStamp = state->model.services.readHistoryStamp;
    const auto pass = state->options.historyPass;
    state.reset();
    std::optional<LinuxDashboardSession::HistoryStamp> previous;
    for (;;) {
        auto sleep = rt::sleepFor(pass, token);
        co_await sleep;
        state = weak.lock();
        if (token.isCancelled() || !state) {
            co_return;
        }
        if (state->model.watchesHistory()) {
            auto read = blocking<LinuxDashboardSession::HistoryStamp>(
                [readHistoryStamp, home] { return readHistoryStamp(home); });
            const LinuxDashboardSession::HistoryStamp stamp = co_await read;
            if (token.isCancelled()) {
                co_return;
            }
            const bool settled = previous == stamp;
            previous = stamp;
            state->sync();
            if (settled) {
                if (std::optional<ScanDashboardEffects> effects =
                        state->model.historyChanged(stamp)) {
                    settle(state, std::move(*effects));
                }
            }
        } else {
            previous.reset();
        }
        state.reset();
    }
}

}  // namespace quorvel::scan_dashboard
