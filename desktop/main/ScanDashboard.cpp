#include "desktop/main/ScanDashboard.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "core/SettingsKeys.hpp"
#include "desktop/main/AppDataLeftovers.hpp"
#include "desktop/main/CleanupSheets.hpp"
#include "desktop/main/ProjectInfoSheet.hpp"
#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardPage.hpp"
#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/automation/LinuxClientIdentity.hpp"
#include "linux/automation/LinuxDistributionChannel.hpp"
#include "linux/automation/LinuxNetworkEstimate.hpp"
#include "linux/automation/LinuxPanelPreferences.hpp"
#include "linux/automation/desktop/LinuxAutomationMirror.hpp"
#include "linux/automation/desktop/LinuxDesktopSupport.hpp"
#include "linux/automation/desktop/LinuxScheduleSupport.hpp"
#include "linux/automation/desktop/LinuxStatsReporter.hpp"
#include "linux/automation/desktop/LinuxUpdateService.hpp"
#include "linux/base/LinuxThreadTrace.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/scan/LinuxDiskSpace.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "linux/scan/LinuxScanEngine.hpp"
#include "platform/rt/ProcessJobs.hpp"
#include "platform/rt/Task.hpp"
#include "platform/rt/WorkerQueue.hpp"

namespace quorvel {

ScanDashboardSystem ScanDashboardSystem::live() {
    ScanDashboardSystem system;
    system.projectRules = [](const std::string& home, const std::vector<std::string>& roots,
                             const std::vector<std::string>& excluded) {
        return LinuxProjectCatalog::rules(home, roots, excluded);
    };
    system.commandRows = [](const Selection& selection) {
        return LinuxCommandCatalog::scan(selection);
    };
    system.inventoryRules = [](const std::string& home,
                               const std::vector<std::string>& customPaths) {
        return LinuxScanEngine::backgroundInventory(home, customPaths);
    };
    system.models = [](const std::string& home, const Environment& environment,
                       const Selection& selection) {
        return LinuxLocalModels::load(home, environment, selection);
    };
    system.measure = [](const std::vector<FileScanRule>& rules, const Selection& selection) {
        return LinuxScanEngine::scan(rules, selection);
    };
    system.reportLaunch = [] { LinuxStatsReporter::reportLaunch(); };
    system.setSchedule = [](bool enabled, std::int64_t interval, std::int64_t threshold) {
        LinuxScheduleSupport::setEnabled(enabled, interval, threshold);
    };
    system.setSmartTriggers = [](bool enabled) { LinuxScheduleSupport::setSmartEnabled(enabled); };
    system.checkForUpdate = [](const Environment& environment,
                               const std::string& executablePath) -> std::optional<UpdateOffer> {
        // Packages from the repository are updated by apt: no request at all.
        if (LinuxDistributionChannel::current(environment, executablePath) ==
            LinuxDistributionChannel::apt) {
            return std::nullopt;
        }
        try {
            LinuxUpdateService::Result result =
                LinuxUpdateService::check(LinuxClientIdentity::version());
            if (result.kind == LinuxUpdateService::Result::Kind::available && result.release) {
                return UpdateOffer{result.release->version, result.release->notesURL};
            }
        } catch (const std::exception&) {
            // A failed check shows nothing; the next launch asks again.
        }
        return std::nullopt;
    };
    system.notify = [](const std::string& title, const std::string& body) {
        return LinuxDesktopSupport::notify(title, body);
    };
    return system;
}

struct ScanDashboard::State {
    State(SettingsStore& store, ScanDashboardServices services, ScanDashboardSystem system,
          Hooks hooks, Options options, std::shared_ptr<ui::Host::Link> link)
        : model(std::move(services)),
          store(store),
          system(std::move(system)),
          hooks(std::move(hooks)),
          options(std::move(options)),
          link(std::move(link)) {}

    ScanDashboardModel model;
    SettingsStore& store;
    ScanDashboardSystem system;
    Hooks hooks;
    Options options;
    std::shared_ptr<ui::Host::Link> link;
    // Set by a write to a mirrored key (any thread); the next sync reads them.
    std::atomic<bool> settingsChanged{true};
    bool savedLaunchApplied = false;

    void changed() { link->markDirty(); }
    void apply(const SavedLaunch& saved) {
        model.downloadSpeed = saved.downloadSpeed;
        model.applyCachedScan(saved.cached);
        model.applyFooter(saved.footer);
        savedLaunchApplied = true;
    }
    void sync() {
        if (settingsChanged.exchange(false)) {
            model.readSettings(store);
        }
    }
};

namespace {

using StatePtr = std::shared_ptr<ScanDashboard::State>;
using Selection = ScanDashboardSystem::Selection;

// g++ 12 may destroy a temporary of a co_await expression twice: every
// awaited value below is a named local, built outside the co_await.
template <class T>
rt::Task<T> blockingTask(std::function<T()> job) {
    // Counted from before its thread starts to the end of its work.
    auto counted = std::make_shared<rt::ProcessJobs::Job>();
    std::function<T()> work = [job = std::move(job), counted]() mutable {
        std::shared_ptr<rt::ProcessJobs::Job> running = std::move(counted);
        return job();
    };
    auto awaiter = rt::offMain(std::move(work));
    T value = co_await awaiter;
    co_return value;
}

// The job on a thread of its own, as a task to await or start as a child.
template <class T, class F>
rt::Task<T> blocking(F job) {
    return blockingTask<T>(std::function<T()>(std::move(job)));
}

// A scan keeps every processor busy for seconds; its threads yield to the
// main thread so that the window goes on drawing and reacting meanwhile.
// The threads a measuring thread starts share its lower priority, and so do
// the programs it starts: a priority that cannot be raised again.
void lowerThreadPriority() {
    constexpr int niceness = 10;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceness);
}

// The worker queue's threads take the priority of the thread that creates
// the queue: a lowered one, whichever job asks for the queue first.
void createLoweredWorkerQueue() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            lowerThreadPriority();
            rt::WorkerQueue::global();
        }).join();
    });
}

void lowerMeasuringPriority() {
    lowerThreadPriority();
    createLoweredWorkerQueue();
}

// blocking() for the scan's and estimates' measurements.
template <class T, class F>
rt::Task<T> measuring(F job) {
    return blockingTask<T>(std::function<T()>([job = std::move(job)]() mutable {
        lowerMeasuringPriority();
        return job();
    }));
}

// blocking() for jobs that mostly wait for other programs (container
// engines, package tools): those run at the program's own priority, since on
// a busy machine a lowered one starves them for many times their own time;
// what the jobs measure themselves still runs on the lowered worker queue.
template <class T, class F>
rt::Task<T> waitingForTools(F job) {
    return blockingTask<T>(std::function<T()>([job = std::move(job)]() mutable {
        createLoweredWorkerQueue();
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
    std::map<std::string, std::string> buildTimes;     // the projects' only
    std::optional<ScanDashboardHistoryStamp> history;  // the catalog's only
};

// What the scan reads again once everything is measured.
struct AfterMeasuring {
    std::optional<DownloadSpeedSample> downloadSpeed;
    std::optional<std::int64_t> freeDiskBytes;
};

// Publishes a batch unless the scan is no longer current.
bool publish(const StatePtr& state, ScanDashboardScanRun& run, LinuxScanBatch batch,
             std::vector<FileScanSnapshot> rows) {
    if (!state->model.publishScanBatch(batch, std::move(rows), run.generation, run.baseline,
                                       run.fresh)) {
        return false;
    }
    state->changed();
    return true;
}

rt::Task<void> scanTask(StatePtr state, ScanDashboardScanRun run) {
    const auto started = std::chrono::system_clock::now();
    co_await rt::yieldOnce();
    if (!state->model.isCurrentScan(run.generation)) {
        co_return;
    }
    const ScanDashboardSystem system = state->system;
    const std::string home = run.home;
    const Selection selection = run.selection;
    const std::vector<std::string> excluded = run.excluded;
    const Environment environment = run.environment;

    // The collectors measure what they found themselves, so every
    // measurement runs beside the catalog's; they are still published in
    // their fixed order below. Children not waited for on the way out run
    // to their end and their results are dropped.
    auto projects = rt::startChild(
        measuring<Measured>([system, home, roots = run.projectRoots, excluded, selection] {
            Measured out;
            out.rules = ScanDashboardModel::filteredRules(
                system.projectRules(home, roots, excluded), excluded);
            out.rows = system.measure(out.rules, selection);
            out.buildTimes = ScanDashboardModel::readBuildTimes(out.rules, home);
            return out;
        }));
    auto commands = rt::startChild(waitingForTools<std::vector<FileScanSnapshot>>(
        [system, selection] { return system.commandRows(selection); }));
    auto inventory = rt::startChild(
        measuring<Measured>([system, home, customPaths = run.customPaths, excluded, selection] {
            Measured out;
            out.rules = ScanDashboardModel::filteredRules(system.inventoryRules(home, customPaths),
                                                          excluded);
            out.rows = system.measure(out.rules, selection);
            return out;
        }));
    auto models =
        rt::startChild(measuring<LinuxLocalModels::Loaded>([system, home, environment, selection] {
            return system.models(home, environment, selection);
        }));
    auto measureCatalog = measuring<Measured>([system, home, environment, excluded, selection] {
        Measured out;
        // Before anything is measured: a clean-up recorded from now on is
        // one these rows may not show.
        out.history = ScanDashboardModel::readHistoryStamp(home);
        out.rules = ScanDashboardModel::scanCatalogRules(environment, excluded);
        out.rows = system.measure(out.rules, selection);
        return out;
    });
    Measured catalog = co_await measureCatalog;

    LinuxLocalModels::Loaded loaded = co_await models;
    if (!state->model.isCurrentScan(run.generation)) {
        co_return;
    }
    state->model.modelInventory = std::move(loaded.inventory);
    auto beforeCatalog = paceMainLoop(state, &run.gate);
    co_await beforeCatalog;
    std::vector<FileScanSnapshot> first = std::move(catalog.rows);
    first.insert(first.end(), loaded.rows.begin(), loaded.rows.end());
    if (!publish(state, run, LinuxScanBatch::catalog, std::move(first))) {
        co_return;
    }

    std::vector<FileScanSnapshot> commandRows = co_await commands;
    auto beforeCommands = paceMainLoop(state, &run.gate);
    co_await beforeCommands;
    if (!publish(state, run, LinuxScanBatch::commands, std::move(commandRows))) {
        co_return;
    }

    Measured inventoryRows = co_await inventory;
    auto beforeInventory = paceMainLoop(state, &run.gate);
    co_await beforeInventory;
    if (!publish(state, run, LinuxScanBatch::inventory, std::move(inventoryRows.rows))) {
        co_return;
    }

    Measured projectRows = co_await projects;
    auto beforeProjects = paceMainLoop(state, &run.gate);
    co_await beforeProjects;
    if (state->model.isCurrentScan(run.generation)) {
        state->model.buildTimeCaptions = std::move(projectRows.buildTimes);
    }
    if (!publish(state, run, LinuxScanBatch::projects, std::move(projectRows.rows))) {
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
    if (state->model.finishScan(run, outcome)) {
        LinuxThreadTrace::timing("desktop scan generation=" + std::to_string(run.generation),
                                 LinuxThreadTrace::millisecondsSince(started));
        state->changed();
    }
}

rt::Task<void> estimateTask(StatePtr state, ScanDashboardEstimateRequest request) {
    auto compute = measuring<ScanDashboardCleaningEstimate>([request = std::move(request)] {
        return ScanDashboardModel::computeCleaningEstimates(request);
    });
    ScanDashboardCleaningEstimate estimate = co_await compute;
    state->sync();
    if (state->model.applyCleaningEstimates(estimate)) {
        state->changed();
    }
}

rt::Task<void> saveCacheTask(std::vector<FileScanSnapshot> rows, Date savedAt, std::string home) {
    auto save = blocking<int>([rows = std::move(rows), savedAt, home] {
        LinuxScanCache::save(rows, savedAt, home);
        return 0;
    });
    co_await save;
}

rt::Task<void> notifyTask(ScanDashboardStorageNotification notification,
                          std::function<bool(const std::string&, const std::string&)> notify) {
    auto deliver = blocking<bool>([notification = std::move(notification), notify] {
        return ScanDashboardModel::deliverStorageNotification(notification, notify,
                                                              [] { return Date::now(); });
    });
    co_await deliver;
}

rt::Task<void> footerTask(StatePtr state) {
    const std::string home = state->model.services.home;
    auto load = blocking<ScanDashboardModel::FooterFigures>(
        [home] { return ScanDashboardModel::loadFooter(home); });
    ScanDashboardModel::FooterFigures figures = co_await load;
    state->model.applyFooter(figures);
    state->changed();
}

// Milliseconds from this process's start (the kernel's start time) to at, a
// CLOCK_BOOTTIME reading.
std::int64_t millisecondsSinceProcessStart(timespec at) {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks: fields are counted after its ")".
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) {
            startTicks = std::strtoull(field.c_str(), nullptr, 10);
            break;
        }
    }
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double startMs = static_cast<double>(startTicks) * 1000.0 / ticks;
    const double nowMs = static_cast<double>(at.tv_sec) * 1000.0 + at.tv_nsec / 1e6;
    return static_cast<std::int64_t>(nowMs - startMs);
}

timespec bootTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return now;
}

// The background services brought in line with the settings, and what the
// status line must say about it.
struct LaunchPreferences {
    bool panelNeedsNewSession = false;
    bool panelUpdateNeedsNewSession = false;
    std::string message;
};

LaunchPreferences alignBackgroundServices(SettingsStore& store, const std::string& home,
                                          const ScanDashboardSystem& system) {
    LaunchPreferences out;
    if (system.reportLaunch) {
        system.reportLaunch();
    }
    out.panelNeedsNewSession = LinuxDesktopSupport::panelNeedsNewSession();
    out.panelUpdateNeedsNewSession = LinuxDesktopSupport::panelUpdateNeedsNewSession();
    try {
        LinuxPanelPreferences::saveMoveToTrash(store.value(settings::moveToTrash), home);
    } catch (const std::exception& error) {
        store.set(settings::moveToTrash, true);
        out.message =
            std::string("Could not synchronize the cleaning mode with the top-bar panel: ") +
            error.what();
    }
    auto mirror = [&store, &home] {
        try {
            LinuxAutomationPreferences::syncAutomationPreferences(store, home);
        } catch (const std::exception&) {
            // The mirror is written again on the next change of a setting.
        }
    };
    mirror();
    if (store.value(settings::autoCleanEnabled) || store.value(settings::projectAutoCleanEnabled)) {
        try {
            system.setSchedule(true, store.value(settings::backgroundScanIntervalMinutes),
                               store.value(settings::notifyThresholdGB));
            store.set(settings::backgroundScanEnabled, true);
        } catch (const std::exception& error) {
            store.set(settings::autoCleanEnabled, false);
            store.set(settings::projectAutoCleanEnabled, false);
            out.message = std::string(
                              "Auto Clean was disabled because its background timer could not "
                              "start: ") +
                          error.what();
        }
    }
    if (store.value(settings::smartTriggersEnabled)) {
        try {
            system.setSmartTriggers(true);
        } catch (const std::exception& error) {
            store.set(settings::smartTriggersEnabled, false);
            out.message = std::string(
                              "Smart Triggers were disabled because their background watcher could "
                              "not start: ") +
                          error.what();
        }
    }
    mirror();
    return out;
}

rt::Task<void> updateCheckTask(StatePtr state) {
    auto check = state->system.checkForUpdate;
    if (!check) {
        co_return;
    }
    Environment environment = state->model.services.environment;
    std::string executable = state->options.executablePath;
    auto ask = blocking<std::optional<ScanDashboardSystem::UpdateOffer>>(
        [check, environment, executable] { return check(environment, executable); });
    std::optional<ScanDashboardSystem::UpdateOffer> offer = co_await ask;
    if (offer) {
        state->model.availableUpdateVersion = offer->version;
        state->model.availableUpdateURL = offer->notesURL;
        state->changed();
    }
}

// Suspends until the window has drawn what it shows now, or for at most
// limit milliseconds when one is given; answers the moment it went on
// (CLOCK_BOOTTIME), the drawing's rather than this task's turn on the main loop.
rt::Task<timespec> windowDrawn(StatePtr state, std::optional<std::int32_t> limit) {
    auto afterDraw = state->hooks.afterDraw;
    auto defer = state->hooks.defer;
    auto drawn = rt::withContinuation<timespec>(
        [afterDraw, defer, limit](rt::Continuation<timespec> resume) {
            // The first of the two resumes wins.
            auto done = [resume] { resume.resume(bootTimeNow()); };
            if (!afterDraw) {
                done();
                return;
            }
            if (limit && defer) {
                defer(*limit, done);
            } else if (limit) {
                rt::mainExecutor().postAfter(std::chrono::milliseconds(*limit), done);
            }
            afterDraw(done);
        });
    co_return co_await drawn;
}

// The timing line of the saved rows, once the window has drawn them; a
// render still to come runs first.
rt::Task<void> cachedRowsShownTask(StatePtr state, std::size_t rows, bool renderPending) {
    if (renderPending) {
        co_await rt::yieldOnce();
    }
    auto drawn = windowDrawn(state, std::nullopt);
    const timespec drawnAt = co_await drawn;
    LinuxThreadTrace::timing("cached rows shown rows=" + std::to_string(rows),
                             millisecondsSinceProcessStart(drawnAt));
}

rt::Task<void> onboardingTask(StatePtr state) {
    co_await rt::yieldOnce();
    if (state->hooks.openWindow) {
        state->hooks.openWindow("onboarding");
    }
}

// The first appearance: the background services, the cached scan and the
// footer, the launch scan and the welcome window.
rt::Task<void> launchTask(StatePtr state) {
    rt::start(updateCheckTask(state));
    const std::string home = state->model.services.home;
    SettingsStore* store = &state->store;
    const ScanDashboardSystem system = state->system;
    auto preferences = rt::startChild(blocking<LaunchPreferences>(
        [store, home, system] { return alignBackgroundServices(*store, home, system); }));
    if (!store->boolean(settings::linuxHasSeenOnboarding.name)) {
        rt::start(onboardingTask(state));
    }

    // The cached rows come first: the launch scan takes them as its baseline.
    // They are on screen already when the window's first render had them.
    ScanDashboardModel& model = state->model;
    const bool renderPending = !state->savedLaunchApplied;
    if (renderPending) {
        std::shared_future<ScanDashboard::SavedLaunch> reading = state->options.savedLaunch;
        auto load = blocking<ScanDashboard::SavedLaunch>([home, reading] {
            if (reading.valid() && reading.get().home == home) {
                return reading.get();
            }
            return ScanDashboard::SavedLaunch::read(home);
        });
        ScanDashboard::SavedLaunch loaded = co_await load;
        state->apply(loaded);
        state->changed();
    }
    if (!model.snapshots.empty() && std::getenv("QUORVEL_SCAN_TIMING") != nullptr) {
        rt::start(cachedRowsShownTask(state, model.snapshots.size(), renderPending));
    }
    // Shown in the first render, the rows are drawn before the scan starts
    // (or a second later at most): its threads take nothing from the first
    // frame.
    if (!renderPending) {
        auto drawn = windowDrawn(state, 1000);
        co_await drawn;
    }

    // The services' alignment changes no setting the scan reads, so the scan
    // need not wait for it.
    state->sync();
    model.startScan();
    state->changed();

    LaunchPreferences aligned = co_await preferences;
    state->settingsChanged = true;
    state->sync();
    model.panelNeedsNewSession = aligned.panelNeedsNewSession;
    model.panelUpdateNeedsNewSession = aligned.panelUpdateNeedsNewSession;
    if (!aligned.message.empty()) {
        model.cleanupMessage = aligned.message;
    }
    model.launched = true;
    state->changed();
}

rt::Task<void> rescanLoop(std::weak_ptr<ScanDashboard::State> weak, rt::CancellationToken token) {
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
        state->model.rescanPass();
        state->changed();
    }
}

// Looks at the history folder while the page is shown: a restore in the
// history window or a clean-up of another program (the tray's Quick Clean,
// a scheduled clean) changes what is on disk, so the footer and the rows
// are read again. A change counts once two looks agree: a clean-up that
// records as it goes is scanned after it, not after each of its saves.
rt::Task<void> historyWatch(std::weak_ptr<ScanDashboard::State> weak, rt::CancellationToken token) {
    StatePtr state = weak.lock();
    if (!state || token.isCancelled()) {
        co_return;
    }
    const std::string home = state->model.services.home;
    const auto pass = state->options.historyPass;
    state.reset();
    std::optional<ScanDashboardHistoryStamp> previous;
    for (;;) {
        auto sleep = rt::sleepFor(pass, token);
        co_await sleep;
        state = weak.lock();
        if (token.isCancelled() || !state) {
            co_return;
        }
        if (state->model.watchesHistory()) {
            auto read = blocking<ScanDashboardHistoryStamp>(
                [home] { return ScanDashboardModel::readHistoryStamp(home); });
            const ScanDashboardHistoryStamp stamp = co_await read;
            if (token.isCancelled()) {
                co_return;
            }
            const bool settled = previous == stamp;
            previous = stamp;
            state->sync();
            if (settled && state->model.historyChanged(stamp)) {
                state->changed();
            }
        } else {
            previous.reset();
        }
        state.reset();
    }
}

}  // namespace

ScanDashboard::ScanDashboard(rt::Executor& mainExecutor, SettingsStore& store,
                             ScanDashboardServices services, ScanDashboardSystem system,
                             Hooks hooks, Options options)
    : store_(store), host_(mainExecutor, [this] { return body(); }) {
    state_ = std::make_shared<State>(store, std::move(services), std::move(system),
                                     std::move(hooks), std::move(options), host_.link());
    // A saved launch read in time shows in the first render.
    if (const auto& reading = state_->options.savedLaunch;
        reading.valid() && reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        try {
            if (reading.get().home == state_->model.services.home) {
                state_->apply(reading.get());
            }
        } catch (const std::exception&) {
            // The launch reads it again and meets the fault there.
        }
    }
    std::weak_ptr<State> weak = state_;
    ScanDashboardServices& live = state_->model.services;
    // What the model writes by itself goes where the window reads from.
    live.settings = &store;
    live.scheduleDisclosureNames = [weak] {
        if (auto state = weak.lock(); state && state->hooks.scheduleDisclosureNames) {
            state->hooks.scheduleDisclosureNames();
        }
    };
    live.runScan = [weak](ScanDashboardScanRun run) {
        if (auto state = weak.lock()) {
            rt::start(scanTask(state, std::move(run)));
        }
    };
    live.runEstimate = [weak](ScanDashboardEstimateRequest request) {
        if (auto state = weak.lock()) {
            rt::start(estimateTask(state, std::move(request)));
        }
    };
    live.changed = [weak] {
        if (auto state = weak.lock()) {
            state->changed();
        }
    };
    live.saveScanCache = [](std::vector<FileScanSnapshot> rows, Date savedAt, std::string home) {
        rt::start(saveCacheTask(std::move(rows), savedAt, std::move(home)));
    };
    live.reloadFooter = [weak] {
        if (auto state = weak.lock()) {
            rt::start(footerTask(state));
        }
    };
    live.notifySafeStorage = [weak](ScanDashboardStorageNotification notification) {
        if (auto state = weak.lock(); state && state->system.notify) {
            rt::start(notifyTask(std::move(notification), state->system.notify));
        }
    };

    for (const ScanDashboardModel::MirroredSetting& setting :
         ScanDashboardModel::mirroredSettings()) {
        subscriptions_.push_back(
            store.observe(std::string(setting.key), [weak, link = host_.link()] {
                if (auto state = weak.lock()) {
                    state->settingsChanged = true;
                }
                link->markDirty();
            }));
    }
}

ScanDashboard::SavedLaunch ScanDashboard::SavedLaunch::read(const std::string& home) {
    SavedLaunch out;
    out.home = home;
    out.cached = LinuxScanCache::load(home);
    out.footer = ScanDashboardModel::loadFooter(home);
    out.downloadSpeed = LinuxNetworkEstimate::sample(home);
    return out;
}

std::shared_future<ScanDashboard::SavedLaunch> ScanDashboard::readSavedLaunch(std::string home) {
    return std::async(std::launch::async,
                      [home = std::move(home)] { return SavedLaunch::read(home); })
        .share();
}

ScanDashboard::~ScanDashboard() {
    subscriptions_.clear();
}

ScanDashboardModel& ScanDashboard::model() {
    return state_->model;
}

const ScanDashboardModel& ScanDashboard::model() const {
    return state_->model;
}

void ScanDashboard::changed() {
    state_->changed();
}

void ScanDashboard::startScan() {
    state_->sync();
    state_->model.startScan();
    state_->changed();
}

void ScanDashboard::reloadFooter() {
    rt::start(footerTask(state_));
}

bool ScanDashboard::waitForBackgroundWork(std::chrono::milliseconds limit) {
    return rt::ProcessJobs::waitForAll(limit);
}

bool ScanDashboard::launched() const {
    return state_->model.launched;
}

ui::Node ScanDashboard::body() {
    using namespace ui;
    state_->sync();
    ScanDashboardModel& model = state_->model;
    ScanDashboardActions actions = ScanDashboardActions::onModel(model, [this] { changed(); });
    actions.startScan = [this] { startScan(); };
    actions.openWindow = state_->hooks.openWindow;
    // Settings opens on its Updates page when it finds the key true.
    actions.showUpdates = [this] {
        store_.setBoolean(settings::linuxShowUpdatesTab, true);
        runAction(state_->hooks.openWindow, std::string("settings"));
    };
    if (!cleanup_) {
        cleanup_.emplace(std::shared_ptr<ScanDashboardModel>(state_, &state_->model));
    }
    CleanupSheets::connect(actions, *cleanup_);
    std::weak_ptr<State> weak = state_;
    Node page = ScanDashboardPage::page(model, actions)
                    .onAppear([this, weak] {
                        auto state = weak.lock();
                        if (!state) {
                            return;
                        }
                        // A request written while no main window watched the key is
                        // served now: its change has passed and will not come again.
                        state->sync();
                        AppDataLeftovers::consumeAppDataRequest(*cleanup_);
                        if (!state->model.hasStarted) {
                            state->model.hasStarted = true;
                            rt::start(launchTask(state));
                        }
                    })
                    .task([weak](rt::CancellationToken token) -> rt::Task<void> {
                        rt::start(historyWatch(weak, token));
                        return rescanLoop(weak, std::move(token));
                    });
    CleanupSheets::attach(page, *cleanup_, [weak] {
        if (auto state = weak.lock(); state && state->hooks.openWindow) {
            state->hooks.openWindow("history");
        }
    });
    ProjectInfoSheet::attach(page, model, actions, [this] { changed(); });
    return page;
}

}  // namespace quorvel
