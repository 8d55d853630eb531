#include "desktop/main/ScanDashboardTasks.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "core/CleanCancellation.hpp"
#include "linux/automation/LinuxNetworkEstimate.hpp"
#include "linux/base/LinuxThreadPriority.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "linux/scan/LinuxDiskSpace.hpp"
#include "linux/scan/LinuxScanCache.hpp"

namespace quorvel::scan_dashboard {

namespace {

using Selection = ScanDashboardServices::Selection;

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

// blocking() for jobs that mostly wait for other programs (container
// engines, package tools): those run at the program's own priority, since on
// a busy machine a lowered one starves them for many times their own time;
// what the jobs measure themselves still runs on the lowered worker queue.
template <class T, class F>
rt::Task<T> waitingForTools(F job) {
    return blockingTask<T>(std::function<T()>([job = std::move(job)]() mutable {
        LinuxThreadPriority::lowerWorkerQueue();
        return job();
    }));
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

// Rules and their measured rows, as one collector's batch gives them.
struct Measured {
    std::vector<FileScanRule> rules;
    std::vector<FileScanSnapshot> rows;
    std::map<std::string, std::string> buildTimes;               // the projects' only
    std::optional<LinuxDashboardSession::HistoryStamp> history;  // the catalog's only
};

// What the scan reads again once everything is measured.
struct AfterMeasuring {
    std::optional<DownloadSpeedSample> downloadSpeed;
    std::optional<std::int64_t> freeDiskBytes;
};

// Publishes a batch unless the scan is no longer current.
bool publish(const StatePtr& state, std::int64_t generation, LinuxScanBatch batch,
             std::vector<FileScanSnapshot> rows) {
    std::optional<ScanDashboardEffects> effects =
        state->model.publishScanBatch(batch, std::move(rows), generation);
    if (!effects) {
        return false;
    }
    settle(state, std::move(*effects));
    return true;
}

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

void runEffects(const StatePtr& state, ScanDashboardEffects effects) {
    for (ScanDashboardEffect& effect : effects) {
        std::visit(Overloaded{
                       [&state](scan_effect::RunScan& scan) {
                           rt::start(scanTask(state, std::move(scan.run)));
                       },
                       [&state](scan_effect::RunEstimate& estimate) {
                           rt::start(estimateTask(state, std::move(estimate.request)));
                       },
                       [](scan_effect::SaveScanCache& save) {
                           rt::start(saveCacheTask(std::move(save.rows), save.savedAt,
                                                   std::move(save.home)));
                       },
                       [&state](scan_effect::Notify& notify) {
                           if (state->model.services.notify) {
                               rt::start(notifyTask(std::move(notify.notification),
                                                    state->model.services));
                           }
                       },
                       [&state](scan_effect::ReloadFooter&) { rt::start(footerTask(state)); },
                       [&state](scan_effect::Launch&) { rt::start(launchTask(state)); },
                       [&state](scan_effect::NameDisclosures&) {
                           if (state->hooks.scheduleDisclosureNames) {
                               state->hooks.scheduleDisclosureNames();
                           }
                       },
                       // The clean-up's and the app-data removal's own: their flow
                       // runs those (CleanupFlow::settle) and hands on the rest.
                       [](auto&) {},
                   },
                   effect);
    }
}

void settle(const StatePtr& state, ScanDashboardEffects effects) {
    runEffects(state, std::move(effects));
    state->changed();
}

rt::Task<void> scanTask(StatePtr state, ScanDashboardScanRun run) {
    const auto started = std::chrono::system_clock::now();
    co_await rt::yieldOnce();
    if (!state->model.isCurrentScan(run.generation)) {
        co_return;
    }
    const ScanDashboardServices services = state->model.services;
    const std::string home = run.home;
    // Shared by the collectors: it holds every row shown, thousands of them.
    const auto shared = std::make_shared<const Selection>(std::move(run.selection));
    const std::vector<std::string> excluded = run.excluded;
    const Environment environment = run.environment;

    // The collectors measure what they found themselves, so every
    // measurement runs beside the catalog's; they are still published in
    // their fixed order below. Children not waited for on the way out run
    // to their end and their results are dropped.
    auto projects = rt::startChild(measuring<Measured>([services, home, roots = run.projectRoots,
                                                        excluded, shared] {
        Measured out;
        out.rules = services.filteredRules(services.projectRules(home, roots, excluded), excluded);
        out.rows = services.measure(out.rules, *shared);
        out.buildTimes = services.readBuildTimes(out.rules, home);
        return out;
    }));
    auto commands = rt::startChild(waitingForTools<std::vector<FileScanSnapshot>>(
        [services, shared] { return services.commandRows(*shared); }));
    auto inventory = rt::startChild(
        measuring<Measured>([services, home, customPaths = run.customPaths, excluded, shared] {
            Measured out;
            out.rules =
                services.filteredRules(services.inventoryRules(home, customPaths), excluded);
            out.rows = services.measure(out.rules, *shared);
            return out;
        }));
    auto models =
        rt::startChild(measuring<LinuxLocalModels::Loaded>([services, home, environment, shared] {
            return services.models(home, environment, *shared);
        }));
    auto measureCatalog = measuring<Measured>([services, home, environment, excluded, shared] {
        Measured out;
        // Before anything is measured: a clean-up recorded from now on is
        // one these rows may not show.
        out.history = services.readHistoryStamp(home);
        out.rules = services.catalogRules(environment, excluded);
        out.rows = services.measure(out.rules, *shared);
        return out;
    });
    Measured catalog = co_await measureCatalog;

    LinuxLocalModels::Loaded loaded = co_await models;
    if (!state->model.isCurrentScan(run.generation)) {
        co_return;
    }
    runEffects(state, state->model.scanInventoryRead(run.generation, std::move(loaded.inventory))
                          .value_or(ScanDashboardEffects{}));
    auto beforeCatalog = paceMainLoop(state, &run.gate);
    co_await beforeCatalog;
    std::vector<FileScanSnapshot> first = std::move(catalog.rows);
    first.insert(first.end(), loaded.rows.begin(), loaded.rows.end());
    if (!publish(state, run.generation, LinuxScanBatch::catalog, std::move(first))) {
        co_return;
    }

    std::vector<FileScanSnapshot> commandRows = co_await commands;
    auto beforeCommands = paceMainLoop(state, &run.gate);
    co_await beforeCommands;
    if (!publish(state, run.generation, LinuxScanBatch::commands, std::move(commandRows))) {
        co_return;
    }

    Measured inventoryRows = co_await inventory;
    auto beforeInventory = paceMainLoop(state, &run.gate);
    co_await beforeInventory;
    if (!publish(state, run.generation, LinuxScanBatch::inventory, std::move(inventoryRows.rows))) {
        co_return;
    }

    Measured projectRows = co_await projects;
    auto beforeProjects = paceMainLoop(state, &run.gate);
    co_await beforeProjects;
    runEffects(state, state->model.buildTimesRead(run.generation, std::move(projectRows.buildTimes))
                          .value_or(ScanDashboardEffects{}));
    if (!publish(state, run.generation, LinuxScanBatch::projects, std::move(projectRows.rows))) {
        co_return;
    }

    if (!state->model.isCurrentScan(run.generation)) {
        co_return;
    }
    ScanDashboardScanOutcome outcome;
    outcome.catalogRules = std::move(catalog.rules);
    outcome.projectRules = std::move(projectRows.rules);
    outcome.inventoryRules = std::move(inventoryRows.rules);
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
        settle(state, state->model.rescanPass());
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
