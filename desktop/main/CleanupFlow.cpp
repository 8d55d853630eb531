/*
 * Carries out the effects the model asks for. Apart from a setting, which is written at once, an
 * effect starts a coroutine that does its slow work off the main thread, awaits it and gives the
 * result to the model, whose answer goes through settle. The number that came with the effect goes
 * back with the result, so the model can tell which clean-up it belongs to. Progress arrives on
 * the working threads, is thinned out there and reaches the model through the main executor. The
 * coroutines work on the shared state and not on the flow object that started them.
 */
#include "desktop/main/CleanupFlow.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "core/CleanCancellation.hpp"
#include "core/CleanupMode.hpp"
#include "core/FileScanRule.hpp"
#include "core/LocalModel.hpp"
#include "core/LocalModelInventory.hpp"
#include "desktop/main/CleanupCheckCount.hpp"
#include "desktop/main/CleanupPhases.hpp"
#include "desktop/main/ScanDashboardServices.hpp"
#include "linux/cleanup/LinuxAppDataProduct.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/commands/LinuxCommandCatalogExecution.hpp"
#include "linux/desktop/LinuxStatsReporter.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "linux/session/LinuxScanCollection.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/Executor.hpp"
#include "platform/rt/ProcessJobs.hpp"

namespace quorvel {

// Ties the hooks to the real system. The flow reaches these functions only through the services it
// was constructed with, so others can be put in their place.
CleanupServices CleanupServices::live() {
    CleanupServices services;
    services.commandRows = [](const LinuxCommandCatalog::Selection& selection) {
        return LinuxCommandCatalog::scan(selection);
    };
    services.runCommands = [](const std::vector<FileScanSnapshot>& rows) {
        return LinuxCommandCatalog::executeDetailed(rows);
    };
    services.conflicts = [](const std::vector<FileScanSnapshot>& rows) {
        return LinuxRunningApps::conflicts(rows);
    };
    services.requestClose = [](const LinuxAppConflict& conflict) {
        return LinuxRunningApps::requestClose(conflict);
    };
    services.blockingProcess = [](const std::string& id) {
        return LinuxRunningApps::blockingProcess(id);
    };
    services.reportPermanentlyDeleted = [](std::int64_t bytes) {
        LinuxStatsReporter::reportPermanentlyDeleted(bytes);
    };
    return services;
}

// The state sits behind one shared pointer, so copies of a flow, such as those held by button
// handlers, all act on the same model.
CleanupFlow::CleanupFlow(std::shared_ptr<ScanDashboardModel> model, CleanupServices services,
                         CleanupWindow window)
    : shared_(std::make_shared<Shared>(
          Shared{std::move(model), std::move(services), std::move(window)})) {}

// Logging is optional: without a log function the line is dropped.
void CleanupFlow::log(const std::string& line) const {
    if (model().services.log) {
        model().services.log(line);
    }
}

// The coroutine gets its own shared pointer and its own effect, both kept in its frame. It can
// therefore outlive this flow object and the caller's effect.
void CleanupFlow::run(scan_effect::PrepareClean effect) const {
    rt::start(preparing(shared_, std::move(effect)));
}

// The number is copied and the conflict moved from separate members, so the order in which the
// arguments are evaluated does not matter.
void CleanupFlow::run(scan_effect::CloseApp effect) const {
    rt::start(closing(shared_, effect.preparation, std::move(effect.conflict)));
}

void CleanupFlow::run(scan_effect::Recheck effect) const {
    rt::start(rechecking(shared_, std::move(effect)));
}

void CleanupFlow::run(scan_effect::RunClean effect) const {
    rt::start(running(shared_, std::move(effect)));
}

void CleanupFlow::run(scan_effect::PlanAppData effect) const {
    rt::start(planningAppData(shared_, std::move(effect)));
}

void CleanupFlow::run(scan_effect::CheckAppData effect) const {
    rt::start(checkingAppData(shared_, std::move(effect)));
}

// Runs to its end before returning, with no coroutine and no answer to the model. Without a
// settings store the value is not kept.
void CleanupFlow::run(scan_effect::WriteSetting effect) const {
    if (SettingsStore* store = model().services.settings) {
        store->set(effect.key, effect.value);
    }
}

// --- Preparation

rt::Task<void> CleanupFlow::preparing(std::shared_ptr<Shared> shared,
                                      scan_effect::PrepareClean prepare) {
    using Stage = CleanupCheckCount::Stage;
    // What the work needs is copied out of the model before it leaves the main thread, so that the
    // lambda below never reads the model from another one.
    const std::string home = shared->model->services.home;
    const Environment environment = shared->model->services.environment;
    const CleanupServices services = shared->services;
    const std::shared_ptr<CleanupCheckCount> checks = prepare.checks;
    const std::function<void()> show = showChecks(shared, checks, prepare.preparation);
    LinuxScanCollection::Request request;
    request.home = home;
    request.environment = environment;
    request.selection = prepare.selection;
    request.collectors = shared->model->services.collectors;
    // Has to follow the copy of the collectors, which would otherwise overwrite it.
    request.collectors.commands = services.commandRows;
    request.projectRoots = prepare.projectRoots;
    request.customFolders = prepare.customFolders;
    request.excluded = prepare.excluded;
    request.modelsWithRules = true;
    request.checks = {.projects = counting(checks, Stage::projects, show),
                      .projectsChecked =
                          [checks, show] {
                              // Finishing comes before showing, or the update could miss it. It
                              // also covers a stage that finds nothing and never reports: its
                              // share would otherwise stay open and the count never become whole.
                              checks->finish(Stage::projects);
                              show();
                          },
                      .measuring = counting(checks, Stage::measure, show),
                      .measured =
                          [checks, show] {
                              checks->finish(Stage::measure);
                              show();
                          }};
    // The lambda refers to locals of this coroutine. They live in its frame, which stays in place
    // while the work is awaited below.
    auto work = rt::countedOffMain([&] {
        LinuxScanCollection::Collected collected = LinuxScanCollection::collect(request);
        CleanupPreparation prepared;
        prepared.rules = std::move(collected.rules);
        prepared.fresh = LinuxScanCollection::unselectUncleanable(std::move(collected.rows));
        // No inventory becomes an empty one, so later steps need not tell the two apart.
        prepared.inventory = std::move(collected.inventory).value_or(LocalModelInventory{});
        std::vector<FileScanSnapshot> held;
        for (const auto& row : prepared.fresh) {
            // Tool commands never wait for an application.
            if (ScanDashboardModel::isCleanable(row.rule()) &&
                !LinuxCommandCatalog::isCommand(row.id())) {
                held.push_back(row);
            }
        }
        // Without the hook the list of conflicts stays empty, and no application is reported as in
        // the way.
        if (services.conflicts) {
            prepared.conflicts = services.conflicts(held);
        }
        return prepared;
    });
    CleanupPreparation prepared = co_await work;
    // Moved only now: the request took its own copy earlier, and the work has finished with it.
    prepared.selection = std::move(prepare.selection);
    // The same count goes along with the result, so that the recheck can carry on from it instead
    // of starting at zero.
    prepared.checks = checks;
    settle(shared, shared->model->cleanupPrepared(prepare.preparation, std::move(prepared)));
}

rt::Task<void> CleanupFlow::closing(std::shared_ptr<Shared> shared, std::int64_t number,
                                    LinuxAppConflict conflict) {
    const CleanupServices services = shared->services;
    // Without a hook the answer is false, the same as for an application that did not close.
    auto request = rt::countedOffMain(
        [&] { return services.requestClose ? services.requestClose(conflict) : false; });
    bool closed = false;
    // An exception from the request surfaces at the await. Were it to leave the coroutine, the
    // model would never get its answer; caught here, it becomes a plain false and the steps below
    // still run.
    try {
        closed = co_await request;
    } catch (...) {
        closed = false;  // a request that failed leaves the application running
    }
    CleanupFlow(shared).log("cleanup app close result name=" + conflict.processName +
                            " closed=" + (closed ? "true" : "false"));
    settle(shared, shared->model->appCloseAnswered(number, closed));
}

// --- Recheck

rt::Task<void> CleanupFlow::rechecking(std::shared_ptr<Shared> shared,
                                       scan_effect::Recheck recheck) {
    using Stage = CleanupCheckCount::Stage;
    LinuxDashboardSession::RecheckRequest asked = std::move(recheck.request);
    // Set here because the way to scan commands belongs to the services and not to the effect.
    asked.commandRows = shared->services.commandRows;
    const auto rechecks = shared->services.recheck;
    const std::shared_ptr<CleanupCheckCount> checks = recheck.checks;
    const std::function<void()> show = showChecks(shared, checks, recheck.preparation);
    // Only the measurement has a hook for its end. The rows and the projects just report figures,
    // so they are finished further down.
    const LinuxDashboardSession::RecheckProgress progress{
        .measuring = counting(checks, Stage::remeasure, show),
        .measured =
            [checks, show] {
                checks->finish(Stage::remeasure);
                show();
            },
        .planning = counting(checks, Stage::planRows, show),
        .projects = counting(checks, Stage::planProjects, show)};
    auto work = rt::countedOffMain([&] {
        Rechecked rechecked = rechecks(asked, progress);
        // The recheck has returned, so both stages are over whatever they reported. With the
        // earlier stages finished too, the count is whole, and show posts it at once, ahead of the
        // result handed over below.
        checks->finish(Stage::planRows);
        checks->finish(Stage::planProjects);
        show();
        return rechecked;
    });
    Rechecked rechecked = co_await work;
    // The mode is read after the wait, so it is the one the model holds now and not the one from
    // when the recheck began.
    settle(shared, shared->model->cleanupRechecked(recheck.preparation, std::move(rechecked),
                                                   recheck.skipped, shared->model->cleanupMode()));
}

// --- Run

rt::Task<void> CleanupFlow::running(std::shared_ptr<Shared> shared, scan_effect::RunClean run) {
    // A started run always ends with its record: the program waits for it
    // whatever it is asked meanwhile (its end or a signal only stop it
    // after the entry it is on).
    rt::ProcessJobs::Job lasting(rt::ProcessJobs::Kind::lasting);
    // A reference into the effect, which lives in this coroutine's frame until the run is over.
    const LinuxCleanRun::Request& request = run.request;
    const CleanupMode mode = request.mode;
    const std::shared_ptr<std::atomic<bool>> stop = run.stop;
    const LinuxCleanRun::Steps steps = runSteps(shared, run.preparation);
    const CleanupServices services = shared->services;
    const auto loadFooter = shared->model->services.loadFooter;
    auto work = rt::offMain([&] {
        // Two things can stop the run: the flag shared with the effect, and a stop asked of the
        // whole program. Both are looked at afresh each time the predicate is called.
        const LinuxCleanRun::Outcome outcome = CleanCancellation::withStopPredicate(
            [stop] { return stop->load() || rt::ProcessJobs::stopRequested(); },
            [&] { return LinuxCleanRun::run(request, steps); });
        CleanupRan ran;
        CleanupSteps::Summary& summary = ran.summary;
        summary.mode = mode;
        summary.commandRows = request.commands.size();
        // A command that failed without a message lands in neither figure. Of 5 command rows with
        // 3 successes and 1 message, the summary says 3 of 5 with one error, so the two need not
        // add up to the rows.
        for (const auto& command : outcome.record.commands) {
            if (command.succeeded) {
                ++summary.commandsSucceeded;
            } else if (command.message) {
                summary.commandErrors.push_back(*command.message);
            }
        }
        summary.failures = outcome.failures();
        summary.completed = outcome.completed();
        summary.bytes = outcome.bytes();
        summary.historyError = outcome.historyError;
        summary.trashedNothing = !outcome.record.movedAnythingToTrash();
        ran.record = outcome.record;
        // Comes after the record is copied, since that copy would overwrite the skip lines set
        // here.
        if (outcome.refused) {
            // Nothing was done or recorded; the sheet still says why, as the
            // one skip line of what it shows.
            ran.record.skipped = outcome.files.failures;
        }
        // Only bytes deleted for good are reported; what went to Trash can still come back.
        if (mode == CleanupMode::permanent && services.reportPermanentlyDeleted) {
            services.reportPermanentlyDeleted(summary.bytes);
        }
        // Loaded after the run, so that it can reflect what was just done, and on this thread to
        // keep the reading off the main one.
        ran.footer = loadFooter(request.home);
        return ran;
    });
    CleanupRan ran = co_await work;
    // Asked after the wait, so the model learns whether the program has begun to end while the run
    // was going on.
    settle(shared, shared->model->cleanRunFinished(run.preparation, std::move(ran),
                                                   rt::ProcessJobs::ending()));
}

LinuxCleanRun::Steps CleanupFlow::runSteps(const std::shared_ptr<Shared>& shared,
                                           std::int64_t number) {
    LinuxCleanRun::Steps steps;
    steps.runCommands = shared->services.runCommands;
    // A few updates a second reach the window, the newest at most an
    // interval late (an entry that takes long, a tool command, is counted
    // while it runs, not only after it) and the last one at once.
    struct Newest {
        std::mutex mutex;
        std::size_t done = 0;
        std::size_t total = 0;
        bool posted = false;
    };
    auto newest = std::make_shared<Newest>();
    // The callback keeps next to itself, outside the mutex, so its calls must come one at a time.
    // The figures are shared with the main thread and need the lock.
    steps.progress = [shared, newest, number, next = Clock::time_point()](
                         std::size_t done, std::size_t total) mutable {
        {
            std::lock_guard lock(newest->mutex);
            newest->done = done;
            newest->total = total;
            // The last one goes at once, whatever is on its way.
            if (std::exchange(newest->posted, true) && done < total) {
                // An update is already on its way and will read the figures just stored. With one
                // pending, reports of 3, 4 and 5 out of 10 only store, and the window then shows
                // 5.
                return;
            }
        }
        auto show = [shared, newest, number] {
            std::size_t shownDone = 0;
            std::size_t shownTotal = 0;
            {
                std::lock_guard lock(newest->mutex);
                shownDone = newest->done;
                shownTotal = newest->total;
                // Cleared under the same lock that reads the figures. If it were cleared later, a
                // report coming in between would count on this update, which had already read the
                // older figures.
                newest->posted = false;
            }
            // Outside the lock, so that the reporting thread does not wait for the model and the
            // window.
            settle(shared, shared->model->cleanRunProgress(number, shownDone, shownTotal));
        };
        const Clock::time_point now = Clock::now();
        if (done >= total || now >= next) {
            // next starts at the clock's zero point, so the first report normally goes out at
            // once.
            next = now + kProgressInterval;
            rt::mainExecutor().post(std::move(show));
        } else {
            rt::mainExecutor().postAfter(next - now, std::move(show));
            // The delayed update runs at the old next, so the following slot lies one interval
            // after that. Were the interval 200 ms, an update at 0 sets next to 200; a report at
            // 50 waits 150 and moves next to 400.
            next += kProgressInterval;
        }
    };
    return steps;
}

std::function<void(std::size_t, std::size_t)> CleanupFlow::counting(
    std::shared_ptr<CleanupCheckCount> checks, CleanupCheckCount::Stage stage,
    std::function<void()> show) {
    return [checks = std::move(checks), stage, show = std::move(show)](std::size_t done,
                                                                       std::size_t total) {
        // Stored before show reads the count, or the update would lag one report behind.
        checks->count(stage, done, total);
        show();
    };
}

std::function<void()> CleanupFlow::showChecks(const std::shared_ptr<Shared>& shared,
                                              std::shared_ptr<CleanupCheckCount> checks,
                                              std::int64_t number) {
    // A few updates a second reach the window, each reading the count as it
    // is by then: the newest at most an interval late, the whole count at
    // once (before the review that follows it).
    struct Pending {
        std::mutex mutex;
        bool posted = false;
        Clock::time_point next{};
    };
    // One per call of showChecks, shared by all copies of the function returned. The stages that
    // use those copies thus have a single pace between them, and because they may report from
    // several threads, next is kept under the mutex here.
    auto pending = std::make_shared<Pending>();
    return [shared, checks = std::move(checks), pending, number] {
        const CleanupCheckCount::Shown now = checks->shown();
        // If no checks are expected at all, 0 of 0 is whole from the start and nothing is ever
        // delayed.
        const bool whole = now.done >= now.total;
        Clock::duration wait{};
        {
            std::lock_guard lock(pending->mutex);
            if (pending->posted && !whole) {
                return;  // the one on its way reads this too
            }
            pending->posted = true;
            const Clock::time_point at = Clock::now();
            wait = whole ? Clock::duration::zero()
                         : std::max(Clock::duration::zero(), pending->next - at);
            // Taken from the later of now and the old slot. Were the interval 200 ms, a first
            // report at 1000 goes at once and sets 1200; one at 1050 waits 150 and sets 1400.
            // After a long pause the slot starts again from now, without catching up.
            pending->next = std::max(at, pending->next) + kProgressInterval;
        }
        auto update = [shared, checks, pending, number] {
            {
                std::lock_guard lock(pending->mutex);
                // Cleared before the count is read below. The other way round, a check counted
                // between the two would find an update pending that had already read the count,
                // and would not be shown until another report.
                pending->posted = false;
            }
            settle(shared, shared->model->cleanupChecked(number, checks->shown()));
        };
        if (wait == Clock::duration::zero()) {
            rt::mainExecutor().post(std::move(update));
        } else {
            rt::mainExecutor().postAfter(wait, std::move(update));
        }
    };
}

// --- App data

rt::Task<void> CleanupFlow::planningAppData(std::shared_ptr<Shared> shared,
                                            scan_effect::PlanAppData plan) {
    const std::string home = shared->model->services.home;
    const Environment environment = shared->model->services.environment;
    const auto planner = shared->services.appDataPlan;
    const std::string id = plan.product.id;
    // Counted, so the program's end waits for the walk; which stops early
    // then, since no sheet would show its plan.
    const auto blocking = shared->services.blockingProcess;
    struct Planned {
        LinuxCleanupPlan plan;
        std::optional<std::string> running;
    };
    // Everything is captured by value, so the work needs nothing from this coroutine's frame.
    auto work = rt::countedOffMain([planner, blocking, id, home, environment] {
        Planned planned;
        planned.plan = CleanCancellation::withStopPredicate(
            [] { return rt::ProcessJobs::ending(); },
            [&] {
                // A planner from the services takes precedence; without one the folders are looked
                // up for real.
                return planner ? planner(id, home, environment)
                               : LinuxCleanup::appDataPlan(id, home, environment);
            });
        // Looked up after the walk, which can take a while, so that the answer is as recent as
        // possible when the sheet appears. Without the hook no program is named.
        if (blocking) {
            planned.running = blocking(id);
        }
        return planned;
    });
    Planned planned = co_await work;
    settle(shared, shared->model->appDataPlanned(plan.preparation, std::move(planned.plan),
                                                 std::move(planned.running)));
}

// Looks again for a running program and leaves the plan as it is; what follows from the answer is
// up to the model.
rt::Task<void> CleanupFlow::checkingAppData(std::shared_ptr<Shared> shared,
                                            scan_effect::CheckAppData check) {
    const auto blocking = shared->services.blockingProcess;
    auto look = rt::countedOffMain([blocking, id = check.productID] {
        // The empty optional is written out in full so that both branches have the same type. It
        // reads as nothing running.
        return blocking ? blocking(id) : std::optional<std::string>();
    });
    std::optional<std::string> running = co_await look;
    settle(shared, shared->model->appDataChecked(check.preparation, std::move(running)));
}

// --- Sheet actions

void CleanupFlow::showHistory(const std::function<void()>& openHistory) {
    // The result is closed first, so it is gone before the history opens, and it closes even when
    // there is no history to open.
    closeResult();
    if (openHistory) {
        openHistory();
    }
}

}  // namespace quorvel
