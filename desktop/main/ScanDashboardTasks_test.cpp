/*
 * Checks that settling one effect starts the work belonging to it, for both the window's own
 * effects and the clean-up's. A table pairs each effect with a sign that its work began: a flag
 * set by a stubbed service or hook, a file in a temporary home or a stored setting. For each row
 * the test builds a fresh window, settles the one effect, turns the main loop until the sign
 * shows, then drains the jobs and timers left over. The loop must be the main executor before
 * anything is settled, and the window must outlive the drain.
 */
#include "desktop/main/ScanDashboardTasks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/SettingsKeys.hpp"
#include "desktop/main/ScanDashboardTesting.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "platform/rt/ProcessJobs.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

// Runs the loop until done holds, waking it every 10 ms: what is awaited may
// end on another thread without posting anything.
void runUntil(rt::MainRunLoop& loop, const std::function<bool()>& done) {
    // The last tick is still queued when this function returns, and its reference to the local
    // tick is dead by then. The shared flag, held by value, lets that leftover run and end without
    // touching the reference.
    auto alive = std::make_shared<bool>(true);
    std::function<void()> tick;
    tick = [&loop, &tick, alive] {
        if (*alive) {
            loop.postAfter(std::chrono::milliseconds(10), tick);
        }
    };
    tick();
    loop.runUntil(done);
    *alive = false;
}

// Runs what is left, jobs and timers, until nothing is: the timers early.
void drain(rt::MainRunLoop& loop) {
    // A zero wait makes this a poll. The loop has to keep turning while jobs run, because their
    // tasks continue on it and may start further jobs.
    auto jobsDone = [] { return rt::ProcessJobs::waitForAll(std::chrono::milliseconds(0)); };
    for (;;) {
        // Jobs come before timers: a job that ends can lead to a new timer, so a missing timer
        // means the end only once no job is left. The stale tick of runUntil counts as a timer
        // too, and goes after one pass because it posts nothing more.
        if (!jobsDone()) {
            runUntil(loop, jobsDone);
            continue;
        }
        const std::optional<rt::MainRunLoop::Clock::time_point> next = loop.nextTimer();
        if (!next) {
            return;
        }
        // The pass is given the timer's own due time, so a timer 30 seconds ahead needs no real
        // wait. For one already overdue, max picks the present, so the pass never gets a time in
        // the past.
        loop.runOnePass(std::max(*next, rt::MainRunLoop::Clock::now()));
    }
}

// What the window's services and hooks were asked for, from any thread.
struct Asked {
    // Each flag only goes from false to true, so a poll that comes late still sees the call. They
    // are atomic because services run on job threads while the main loop reads them.
    std::atomic<bool> collect{false};
    std::atomic<bool> estimate{false};
    std::atomic<bool> notify{false};
    std::atomic<bool> footer{false};
    std::atomic<bool> disclosures{false};
    std::atomic<bool> launch{false};
    std::atomic<bool> conflicts{false};
    std::atomic<bool> close{false};
    std::atomic<bool> recheck{false};
    std::atomic<bool> permanentRun{false};
    std::atomic<bool> appData{false};
    std::atomic<bool> running{false};
    std::atomic<bool> logged{false};
};

// A window's state over a temporary home whose every service records that it
// was asked and answers with nothing.
struct Window {
    quorvel::testing::TempHome home;
    // Declared after home, whose path it needs, and before state, which keeps a reference to it:
    // members are destroyed in reverse, so the state's own hold goes first.
    SettingsStore store{home.path(".config/quorvel-linux/settings.json")};
    // Shared because the stubs hold it by value, so a copy of a service inside a running job keeps
    // the flags alive.
    std::shared_ptr<Asked> asked = std::make_shared<Asked>();
    scan_dashboard::StatePtr state;

    Window() {
        ScanDashboardServices services;
        services.home = home.home();
        services.settings = &store;
        services.now = [] { return Date{800'000'000}; };
        auto a = asked;
        services.log = [a](const std::string& line) {
            if (line == "a line") {
                a->logged = true;
            }
        };
        services.collectors = LinuxScanCollection::Collectors{};
        services.collectors.catalog = [a](const Environment&) {
            a->collect = true;
            return std::vector<FileScanRule>{};
        };
        // No collector here means no batch of its own. CollectedBatches::close hands the scan's
        // task an empty one instead, so its waits for the later batches still end.
        services.collectors.projects = {};
        services.collectors.inventory = {};
        services.collectors.models = {};
        services.computeCleaningEstimates = [a](const LinuxDashboardSession::EstimateRequest&) {
            a->estimate = true;
            return LinuxDashboardSession::CleaningEstimate{};
        };
        // Has to be set although it is not called here: the window skips a Notify effect when the
        // services have no notifier. The delivery stub below records the request and returns
        // without using it.
        services.notify = [](const std::string&, const std::string&) { return false; };
        services.deliverStorageNotification = [a](const LinuxDashboardSession::StorageNotification&,
                                                  const LinuxDashboardSession::Notifier&,
                                                  const std::function<Date()>&) {
            a->notify = true;
            return false;
        };
        services.loadFooter = [a](const std::string&) {
            a->footer = true;
            return LinuxDashboardSession::FooterFigures{};
        };
        services.readHistoryStamp = [](const std::string&) {
            return LinuxDashboardSession::HistoryStamp{};
        };
        services.reportLaunch = [a] { a->launch = true; };
        services.setSchedule = [](bool, std::int64_t, std::int64_t) {};
        services.setSmartTriggers = [](bool) {};
        services.checkForUpdate = [](const Environment&, const std::string&) {
            return std::optional<ScanDashboardServices::UpdateOffer>{};
        };
        // Written before any task can run. settingsChanged starts true, so the first sync reads
        // these values into the model.
        store.set(settings::linuxHasSeenOnboarding, true);
        store.set(settings::shareAnonymousStats, false);
        // With defer left empty, the scan's pauses become timers of the main executor, which is
        // the test's loop, so drain can run them early.
        ScanDashboardHooks hooks;
        hooks.scheduleDisclosureNames = [a] { a->disclosures = true; };
        state = std::make_shared<ScanDashboardState>(store, std::move(services), std::move(hooks),
                                                     ScanDashboardOptions{},
                                                     std::make_shared<ui::Host::Link>());
        // The state's constructor does not take the clean-up services, so they are filled in
        // afterwards. That must happen before the first settle, because cleanupOf passes them to
        // the flow it makes for each run of effects.
        CleanupServices& cleanup = state->cleanupServices;
        cleanup.conflicts = [a](const std::vector<FileScanSnapshot>&) {
            a->conflicts = true;
            return std::vector<LinuxAppConflict>{};
        };
        cleanup.requestClose = [a](const LinuxAppConflict&) {
            a->close = true;
            return false;
        };
        cleanup.recheck = [a](const LinuxDashboardSession::RecheckRequest&,
                              const LinuxDashboardSession::RecheckProgress&) {
            a->recheck = true;
            return LinuxDashboardSession::Rechecked{};
        };
        cleanup.reportPermanentlyDeleted = [a](std::int64_t) { a->permanentRun = true; };
        cleanup.appDataPlan = [a](const std::string&, const std::string&, const Environment&) {
            a->appData = true;
            return LinuxCleanupPlan{};
        };
        cleanup.blockingProcess = [a](const std::string&) {
            a->running = true;
            return std::optional<std::string>();
        };
        // A Timing effect carries only a label and a start time, so the place of its output is set
        // through the environment. The Timing case reads this file back.
        home.env().set("QUORVEL_SCAN_TIMING", home.path("timing.log"));
    }
};

// Every kind of work a transition returns starts its own task when the window
// settles it, whoever returned it.
TEST(ScanDashboardTasks, TheWindowsSettleStartsEveryEffect) {
    rt::MainRunLoop loop;
    rt::setMainExecutor(&loop);
    // Both functions take the window because some effects need its temporary home, and a sign may
    // be a file or a setting as well as a flag.
    struct Case {
        const char* name;
        std::function<ScanDashboardEffect(const Window&)> effect;
        std::function<bool(const Window&)> started;
    };
    // The check after the table compares counts only, so keep exactly one row for each alternative
    // of ScanDashboardEffect. A new alternative needs a row here before the test passes.
    const std::vector<Case> cases = {
        {"RunScan",
         [](const Window& w) {
             // The generation keeps its default, which has to be the current one in a new model:
             // scanTask returns before collecting anything when isCurrentScan says no.
             ScanDashboardScanRun run;
             run.home = w.home.home();
             return scan_effect::RunScan{std::move(run)};
         },
         [](const Window& w) { return w.asked->collect.load(); }},
        {"RunEstimate",
         [](const Window&) {
             return scan_effect::RunEstimate{LinuxDashboardSession::EstimateRequest{}};
         },
         [](const Window& w) { return w.asked->estimate.load(); }},
        {"SaveScanCache",
         [](const Window& w) {
             // saveCacheTask writes through LinuxScanCache directly, with no service to stub, so
             // the sign is that the cache can be loaded back from the same home.
             return scan_effect::SaveScanCache{
                 {quorvel::testing::makeRow("python.pip", "Python", 1, true)},
                 Date{800'000'000},
                 w.home.home()};
         },
         [](const Window& w) { return LinuxScanCache::load(w.home.home()).has_value(); }},
        {"Notify",
         [](const Window& w) {
             return scan_effect::Notify{
                 LinuxDashboardSession::StorageNotification{w.home.home(), 1, 1, "t", "b"}};
         },
         [](const Window& w) { return w.asked->notify.load(); }},
        {"ReloadFooter", [](const Window&) { return scan_effect::ReloadFooter{}; },
         [](const Window& w) { return w.asked->footer.load(); }},
        {"NameDisclosures", [](const Window&) { return scan_effect::NameDisclosures{}; },
         [](const Window& w) { return w.asked->disclosures.load(); }},
        {"Launch", [](const Window&) { return scan_effect::Launch{}; },
         [](const Window& w) { return w.asked->launch.load(); }},
        {"Log", [](const Window&) { return scan_effect::Log{"a line"}; },
         [](const Window& w) { return w.asked->logged.load(); }},
        {"Timing",
         [](const Window&) {
             return scan_effect::Timing{.label = "publish catalog rows=2",
                                        .since = std::chrono::system_clock::now()};
         },
         [](const Window& w) {
             // Exactly one line is expected, since this effect starts no other work. Only the
             // label and the unit are compared, as the measured milliseconds between them vary.
             const auto lines =
                 quorvel::testing::lines(quorvel::testing::readFile(w.home.path("timing.log")));
             return lines.size() == 1 && lines[0].starts_with("publish catalog rows=2 ") &&
                    lines[0].ends_with("ms");
         }},
        {"PrepareClean",
         [](const Window&) {
             return scan_effect::PrepareClean{
                 .preparation = 0,
                 .checks = std::make_shared<CleanupCheckCount>(CleanupCheckCount::Shares{}),
                 .selection = {},
                 .customFolders = {},
                 .projectRoots = {},
                 .excluded = {}};
         },
         [](const Window& w) { return w.asked->conflicts.load(); }},
        {"CloseApp",
         [](const Window&) { return scan_effect::CloseApp{.preparation = 0, .conflict = {}}; },
         [](const Window& w) { return w.asked->close.load(); }},
        {"Recheck",
         [](const Window&) {
             return scan_effect::Recheck{
                 .preparation = 0,
                 .checks = std::make_shared<CleanupCheckCount>(CleanupCheckCount::Shares{}),
                 .request = {},
                 .skipped = {}};
         },
         [](const Window& w) { return w.asked->recheck.load(); }},
        {"RunClean",
         [](const Window& w) {
             return scan_effect::RunClean{
                 .preparation = 0,
                 .request = {.mode = CleanupMode::permanent, .home = w.home.home()},
                 .stop = std::make_shared<std::atomic<bool>>(false)};
         },
         [](const Window& w) { return w.asked->permanentRun.load(); }},
        {"PlanAppData",
         [](const Window&) { return scan_effect::PlanAppData{.product = {}, .preparation = 0}; },
         [](const Window& w) { return w.asked->appData.load(); }},
        {"CheckAppData",
         [](const Window&) {
             return scan_effect::CheckAppData{.productID = "ai.aider-uninstall", .preparation = 0};
         },
         [](const Window& w) { return w.asked->running.load(); }},
        {"WriteSetting",
         [](const Window&) {
             // The sign is the stored value itself, so the key must read as false in a new store;
             // otherwise the wait would end before anything was written.
             return scan_effect::WriteSetting{settings::linuxShowAppDataPicker, true};
         },
         [](const Window& w) { return w.store.value(settings::linuxShowAppDataPicker); }},
    };
    // The table holds every alternative.
    ASSERT_EQ(cases.size(), std::variant_size_v<ScanDashboardEffect>);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so that no flag, cache file or timing line of an earlier
        // case can pass for this one's sign.
        Window window;
        ScanDashboardEffects effects;
        effects.push_back(c.effect(window));
        scan_dashboard::settle(window.state, std::move(effects));
        runUntil(loop, [&] { return c.started(window); });
        // The sign only shows that the work began. The rest has to end while the window exists,
        // because the tasks' state refers to the window's store and notifyTask holds the services
        // by reference.
        drain(loop);
    }
    // The executor still points at the local loop, so it is cleared before the loop is destroyed.
    rt::setMainExecutor(nullptr);
}

}  // namespace
}  // namespace quorvel
