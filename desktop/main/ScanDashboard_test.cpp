/*
 * Drives a real ScanDashboard on a temporary home and checks its model, rendered tree, settings
 * and log. The fixture prepares the services in SetUp, a test adjusts them and the store, and
 * open() then builds the window from them, so changes to either must come first when the launch is
 * to see them. Work runs in jobs whose results come back through the run loop, so nothing moves on
 * unless runUntil or runFor turns it. Promises hold chosen collectors back to freeze a scan
 * halfway, and TearDown releases and drains everything before the loop goes.
 */
#include "desktop/main/ScanDashboard.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/BuildTimingHistory.hpp"
#include "core/SettingsKeys.hpp"
#include "desktop/main/ScanDashboardTesting.hpp"
#include "desktop/ui/Query.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/commands/LinuxCommandCatalog.hpp"
#include "linux/scan/LinuxDashboardTexts.hpp"
#include "linux/scan/LinuxScanCache.hpp"
#include "platform/Environment.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "platform/rt/ProcessJobs.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the loop waking every 10 ms while alive holds, so a wait on the
// clock ends even when nothing else is pending.
void tick(rt::MainRunLoop& loop, std::shared_ptr<bool> alive) {
    // Each turn posts the next one, so the chain lasts until alive is cleared; the lambda owns a
    // share of the flag and can still read it after the waiting function has returned.
    loop.postAfter(std::chrono::milliseconds(10), [&loop, alive] {
        if (*alive) {
            tick(loop, alive);
        }
    });
}

// Runs the loop until done holds or the deadline passes.
void runLoopUntil(rt::MainRunLoop& loop, const std::function<bool()>& done,
                  Clock::time_point deadline) {
    // A flag of its own for every wait: clearing it ends this wait's chain of ticks without
    // touching another's.
    auto alive = std::make_shared<bool>(true);
    tick(loop, alive);
    // The deadline is only looked at when the loop wakes, which is why the ticks are needed: with
    // no other event, an expired wait would not be noticed.
    loop.runUntil([&] { return done() || Clock::now() > deadline; });
    *alive = false;
}

// The window on a temporary home: the real catalog measured for real, the
// other collectors faked, a clock the test sets, and the log recorded.
class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::setMainExecutor(&loop);
        store = std::make_unique<SettingsStore>(home.path(".config/quorvel-linux/settings.json"));
        store->set(settings::shareAnonymousStats, false);
        // Gives the real catalog one pip cache to measure, so a finished scan has a python.pip row
        // with a size above zero.
        home.write(".cache/pip/http/wheel", std::string(300'000, 'p'));

        // Starts from the live services and replaces those that would look at the machine, start
        // timers or ask for updates; measuring stays real.
        services = ScanDashboardServices::live();
        services.collectors.projects = [](const std::string&, const std::vector<std::string>&,
                                          const std::vector<std::string>&,
                                          const LinuxDevelopmentActivity::ProjectProgress&) {
            return std::vector<FileScanRule>{};
        };
        services.collectors.inventory = [](const std::string&, const std::vector<std::string>&) {
            return std::vector<FileScanRule>{};
        };
        services.collectors.models = [](const std::string&, const Environment&,
                                        const ScanDashboardServices::Selection&) {
            return LinuxLocalModels::Loaded{};
        };
        // The collector gets its own copy of the shared future, so it waits on shared state and
        // does not reach into the fixture from its job.
        auto commands = commandsReady;
        services.collectors.commands = [commands](const ScanDashboardServices::Selection&) {
            commands.wait();
            return std::vector<FileScanSnapshot>{};
        };
        // From here on the launch's outside effects do nothing and succeed; a test that needs a
        // failure or an answer puts its own function in before open().
        services.reportLaunch = [] {};
        services.setSchedule = [](bool, std::int64_t, std::int64_t) {};
        services.setSmartTriggers = [](bool) {};
        services.checkForUpdate = [](const Environment&, const std::string&) {
            return std::optional<ScanDashboardServices::UpdateOffer>{};
        };
        services.notify = [](const std::string&, const std::string&) { return true; };
    }

    void TearDown() override {
        // Must come first: a command collector still waiting on the promise would keep its job
        // alive, and the wait for all jobs below would run to its 60 seconds.
        releaseCommands();
        view.reset();
        // Every job and task started by the window ends before the loop goes.
        auto until = Clock::now() + std::chrono::milliseconds(150);
        runLoopUntil(
            loop,
            [&] {
                // Both must hold: at least 150 ms have passed, so work posted late can still
                // start, and no job is left. The zero timeout only polls, which leaves the loop
                // free to turn.
                return Clock::now() > until &&
                       rt::ProcessJobs::waitForAll(std::chrono::milliseconds(0));
            },
            Clock::now() + std::chrono::seconds(60));
        // Gives the loop time to run what the last jobs posted as they ended.
        runFor(std::chrono::milliseconds(100));
        rt::setMainExecutor(nullptr);
    }

    // Builds and renders the window but does not turn the loop, so a test can look at the state
    // before any posted result has arrived.
    void open(std::chrono::milliseconds rescanPass = std::chrono::seconds(30),
              std::future<ScanDashboardSavedLaunch> savedLaunch = {}) {
        services.home = home.home();
        services.cleaningMode = std::make_shared<LinuxCleaningMode>(
            *store, LinuxCleaningMode::Services::live(home.home()));
        // Read here and not in SetUp, after the test has had its chance to change variables.
        services.environment = processEnvironment();
        services.now = [this] {
            // The clock and the log lines share one mutex, since the services that use them may be
            // called from a job while the test reads or sets them.
            std::lock_guard lock(mutex);
            return clock;
        };
        services.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logLines.push_back(line);
        };
        ScanDashboardHooks hooks;
        hooks.openWindow = [this](const std::string& id) { opened.push_back(id); };
        ScanDashboardOptions options;
        options.rescanPass = rescanPass;
        options.historyPass = historyPass;
        options.savedLaunch = std::move(savedLaunch);
        view = std::make_unique<ScanDashboard>(loop, *store, services, std::move(hooks),
                                               std::move(options));
        // The first render is made at once, so that screen() has a tree to search as soon as
        // open() returns.
        view->host().render();
    }

    // May be called repeatedly: a test often releases early and TearDown does so again, while a
    // second set_value on the same promise would throw.
    void releaseCommands() {
        if (!released) {
            released = true;
            release.set_value();
        }
    }
    // The condition is evaluated once more after the wait, so it must hold still and not merely
    // flash by. A wait that ran out its 60 seconds fails here, but the assertion returns from this
    // helper only, not from the calling test.
    void runUntil(const std::function<bool()>& done) {
        runLoopUntil(loop, done, Clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(done());
    }
    // Runs the loop for a while without expecting anything.
    void runFor(std::chrono::milliseconds time) {
        auto until = Clock::now() + time;
        // The condition is never met, so the whole time is spent; this is how tests show that
        // something does not happen.
        runLoopUntil(
            loop, [] { return false; }, until);
    }
    const ScanDashboardModel& model() const { return view->model(); }
    ui::Query screen() const { return ui::Query(view->host().tree()); }
    // Writes the rows in the model's order, as in "python.pip (cached)" for a saved row and
    // "python.pip" for a measured one, so that one comparison covers order, ids and origin.
    std::vector<std::string> shownRows() const {
        std::vector<std::string> out;
        for (const auto& row : model().state().snapshots) {
            out.push_back(row.id() + (row.isCached() ? " (cached)" : ""));
        }
        return out;
    }
    // Returns a copy made under the lock, so the caller can inspect it while more lines arrive.
    std::vector<std::string> log() {
        std::lock_guard lock(mutex);
        return logLines;
    }
    void setClock(Date at) {
        std::lock_guard lock(mutex);
        clock = at;
    }

    // Members are destroyed in reverse order, so the home outlives the loop, the store and the
    // window that work in it.
    quorvel::testing::TempHome home;
    rt::MainRunLoop loop;
    std::unique_ptr<SettingsStore> store;
    ScanDashboardServices services;
    std::promise<void> release;
    // Initialised from the promise above it, so the two must stay in this order.
    std::shared_future<void> commandsReady = release.get_future().share();
    bool released = false;
    std::mutex mutex;
    // The window's time stands still unless a test calls setClock, which makes saved times and
    // intervals exact.
    Date clock{800'000'000};
    std::vector<std::string> logLines;
    std::vector<std::string> opened;
    std::chrono::milliseconds historyPass{2000};
    // Last of the members, so it is destroyed before the store, the loop and the services it was
    // built from, even where TearDown has not reset it.
    std::unique_ptr<ScanDashboard> view;
};

// Sets a promise when it goes, so that a failed assertion leaves no thread
// waiting for it.
struct Answer {
    std::promise<void> promise;
    // Shared, so that each collector can hold its own copy; it is taken from the promise, which
    // must therefore be declared first.
    std::shared_future<void> future = promise.get_future().share();
    bool given = false;
    // Can be called by the test and again by the destructor, as only the first call sets the
    // promise.
    void give() {
        if (!given) {
            given = true;
            promise.set_value();
        }
    }
    ~Answer() { give(); }
};

// Matches the whole label and returns every such button, or an empty list, for labels that several
// rows may carry.
std::vector<ui::Query::Found> buttonsNamed(const ui::Query& query, const std::string& label) {
    return query.findAll([&label](const ui::Node& node) {
        return node.kind == ui::Kind::button && node.text == label;
    });
}

TEST_F(DashboardTest, TheCachedRowsShowAtOnceAndTheScanReplacesThemBatchByBatch) {
    // The Quick Clean figure must not meet a pip or python process of
    // another test: the window runs where only its own processes are seen.
    quorvel::testing::inPrivateProcessTable([&] {
        // Saved a million seconds before the fixture's clock, so the time shown later tells
        // whether the cache or the new scan supplied it.
        LinuxScanCache::save({quorvel::testing::makeRow("python.pip", "Python", 1, true),
                              quorvel::testing::makeRow("docker.images", "Docker", 5, false)},
                             Date{799'000'000}, home.home());
        open();
        runUntil([&] { return !model().state().snapshots.empty(); });
        EXPECT_EQ(shownRows(),
                  (std::vector<std::string>{"python.pip (cached)", "docker.images (cached)"}));
        // The first log line also shows that the scan knew of the cached rows.
        runUntil([&] { return !log().empty(); });
        EXPECT_EQ(log().front(), "scan started cached=true");

        // The catalog is in; the command batch still waits, so its cached row stays.
        runUntil([&] { return !model().state().snapshots.front().isCached(); });
        // Only the batch that has arrived replaces its rows: docker.images belongs to the
        // collector still blocked on the promise.
        EXPECT_EQ(shownRows(), (std::vector<std::string>{"python.pip", "docker.images (cached)"}));
        EXPECT_TRUE(model().state().scan.running);
        // The model changes before the screen does; this leaves time for the pending render.
        runFor(std::chrono::milliseconds(20));
        EXPECT_TRUE(screen().showsText("pip Cache"));
        EXPECT_TRUE(screen().showsText(
            ScanDashboardModel::format(model().state().snapshots[0].sizeBytes())));

        releaseCommands();
        runUntil([&] { return !model().state().scan.running; });
        // The command collector answered with no rows, so the cached docker.images row goes and
        // one category is left.
        EXPECT_EQ(shownRows(), (std::vector<std::string>{"python.pip"}));
        EXPECT_EQ(log().back(), "scan complete categories=1 safeBytes=" +
                                    std::to_string(model().state().snapshots[0].sizeBytes()));
        EXPECT_FALSE(model().state().scan.stale);
        EXPECT_EQ(model().state().displayedScanAt, (Date{800'000'000}));

        // The estimate follows the scan; the cache holds the fresh rows.
        runUntil([&] {
            // The two conditions go together, because the estimate is also not running in the
            // moment before it starts.
            return !model().state().estimate.running && model().state().quickReadyBytes > 0;
        });
        // With a single category its share must equal the total.
        EXPECT_EQ(model().state().quickReadyByCategory.at("python.pip"),
                  model().state().quickReadyBytes);
        // Saving is a separate piece of work that may end after the scan, so the file itself is
        // polled until it carries the new time, 800,000,000 and not 799,000,000.
        runUntil([&] {
            auto cached = LinuxScanCache::load(home.home());
            return cached && cached->savedAt == Date{800'000'000};
        });
        EXPECT_EQ(LinuxScanCache::load(home.home())->snapshots.size(), 1u);
        // The onboarding setting was left unset here, so the launch asks for that window; other
        // tests set it to keep this list empty.
        EXPECT_TRUE(opened == std::vector<std::string>{"onboarding"});
        // The window and its jobs were started inside the private process table, so they are wound
        // up before the callback returns and not left to TearDown.
        view.reset();
        runUntil([] { return rt::ProcessJobs::waitForAll(std::chrono::milliseconds(0)); });
        runFor(std::chrono::milliseconds(100));
    });
}

// Runs the launch with each mix of settings and failures, and compares the stored settings with
// what the failures should leave. A failure counts only for a feature that is on: in the first
// case both functions would throw, yet no message appears.
TEST_F(DashboardTest, TheLaunchTurnsOffWhatCannotStartAndSaysSo) {
    struct Case {
        const char* name;
        bool autoClean, smart, scheduleFails, smartFails, panelFails;
        // The expected start of the message; empty means that no message may be shown.
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nothing to start", false, false, true, true, false, ""},
        {"timer fails", true, false, true, false, false,
         "Auto Clean was disabled because its background timer could not start: no timer"},
        {"watcher fails after the timer failed: the last message stays", true, true, true, true,
         false,
         "Smart Triggers were disabled because their background watcher could not start: no "
         "watcher"},
        {"both start", true, true, false, false, false, ""},
        {"the panel file cannot be written", false, false, false, false, true,
         "Could not synchronize the cleaning mode with the top-bar panel: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already called SetUp once, so the fixture is taken down before it is built
        // again. The home stays the same, which is why the settings a case depends on are all
        // written again below.
        TearDown();
        SetUp();
        releaseCommands();
        store->set(settings::autoCleanEnabled, c.autoClean);
        store->set(settings::smartTriggersEnabled, c.smart);
        store->set(settings::moveToTrash, false);
        store->set(settings::linuxHasSeenOnboarding, true);
        store->set(settings::backgroundScanEnabled, false);
        if (c.panelFails) {
            std::filesystem::remove(home.path(".config/quorvel-linux/panel-cleaning.json"));
            // A folder in the file's place makes writing the file fail. The file is removed first
            // because an earlier case's window may have written it, and the folder stays in the
            // shared home, so a case added after this one would meet it too.
            home.mkdirs(".config/quorvel-linux/panel-cleaning.json");
        }
        int schedules = 0;
        services.setSchedule = [&schedules, fails = c.scheduleFails](bool, std::int64_t,
                                                                     std::int64_t) {
            // Counted before the throw, so a failed attempt counts as one: "timer fails" expects
            // 1, "nothing to start" expects 0.
            ++schedules;
            if (fails) {
                throw std::runtime_error("no timer");
            }
        };
        services.setSmartTriggers = [fails = c.smartFails](bool) {
            if (fails) {
                throw std::runtime_error("no watcher");
            }
        };
        services.checkForUpdate = [](const Environment&, const std::string&) {
            return std::optional<ScanDashboardServices::UpdateOffer>(
                ScanDashboardServices::UpdateOffer{"2.0.1", *Url::parse("https://example.test/2")});
        };
        open();
        runUntil([&] { return view->launched() && !model().state().scan.running; });
        // The update's answer comes on its own, after the launch and the scan or before them, so
        // it has its own wait.
        runUntil([&] { return !model().state().availableUpdateVersion.empty(); });
        EXPECT_EQ(model().state().availableUpdateURL->text, "https://example.test/2");
        EXPECT_EQ(schedules, c.autoClean ? 1 : 0);
        // With Auto Clean off the timer is not asked for, so its failure changes nothing.
        const bool timerFailed = c.autoClean && c.scheduleFails;
        EXPECT_EQ(store->value(settings::autoCleanEnabled), c.autoClean && !timerFailed);
        EXPECT_EQ(store->value(settings::projectAutoCleanEnabled), false);
        // Background scanning was stored as off above and follows Auto Clean: it is on after "both
        // start" and off after "timer fails".
        EXPECT_EQ(store->value(settings::backgroundScanEnabled), c.autoClean && !timerFailed);
        EXPECT_EQ(store->value(settings::smartTriggersEnabled), c.smart && !c.smartFails);
        EXPECT_EQ(model().state().autoCleanEnabled, store->value(settings::autoCleanEnabled));
        // Stored as false above, so true here means that the failed panel file made the launch
        // turn Trash on.
        EXPECT_EQ(store->value(settings::moveToTrash), c.panelFails);
        if (c.message.empty()) {
            EXPECT_EQ(model().state().cleanupMessage, "");
        } else {
            // Finding the text at position 0 is a prefix test, needed because the panel message
            // ends with a cause that differs between systems.
            EXPECT_EQ(model().state().cleanupMessage.rfind(c.message, 0), 0u)
                << model().state().cleanupMessage;
            runFor(std::chrono::milliseconds(20));
            EXPECT_TRUE(screen().showsText(model().state().cleanupMessage));
        }
        EXPECT_TRUE(opened.empty());
    }
}

// A scan still measuring (as an estimate would be) only reads, and nothing
// would show what it finds once the program ends: the program's end does not
// wait for it, though it still counts as running.
TEST_F(DashboardTest, AScanStillMeasuringDoesNotHoldTheProgramsEnd) {
    // If an assertion leaves the test early, this goes before TearDown runs, so the collector is
    // let go before TearDown waits for its job.
    Answer models;
    std::atomic<bool> measuring{false};
    services.collectors.models = [&measuring, gate = models.future](
                                     const std::string&, const Environment&,
                                     const ScanDashboardServices::Selection&) {
        measuring = true;
        gate.wait();
        return LinuxLocalModels::Loaded{};
    };
    releaseCommands();
    open();
    // Makes sure the collector is inside its wait; otherwise the checks below could pass simply
    // because the job had not got that far.
    runUntil([&] { return measuring.load(); });
    // True while waitForAll below is false: the difference is the scan's job, which is counted as
    // skippable.
    runUntil([] { return rt::ProcessJobs::waitForRequired(std::chrono::milliseconds(0)); });
    EXPECT_TRUE(model().state().scan.running);
    EXPECT_GE(rt::ProcessJobs::skippableJobs(), 1);
    EXPECT_FALSE(rt::ProcessJobs::waitForAll(std::chrono::milliseconds(0)));
    models.give();
    runUntil([&] { return !model().state().scan.running; });
}

TEST_F(DashboardTest, TheRescanLoopStartsAScanOnceTheIntervalHasPassed) {
    releaseCommands();
    store->set(settings::rescanIntervalMinutes, std::int64_t{5});
    // Looks for a due scan every 10 ms where open() would otherwise use 30 seconds.
    open(std::chrono::milliseconds(10));
    runUntil([&] { return view->launched() && !model().state().scan.running; });
    EXPECT_EQ(model().state().scan.generation, 1);
    EXPECT_EQ(model().state().lastScanAt, (Date{800'000'000}));

    // Five minutes are 300 seconds: at 299 after the last scan nothing may start, although the 120
    // ms allow several passes.
    setClock(Date{800'000'299});
    runFor(std::chrono::milliseconds(120));
    EXPECT_EQ(model().state().scan.generation, 1);
    // Exactly 300 seconds after the last scan counts as due, so the limit is inclusive.
    setClock(Date{800'000'300});
    runUntil([&] { return model().state().scan.generation == 2; });
    runUntil([&] { return !model().state().scan.running; });

    // Without an interval the loop never scans.
    store->set(settings::rescanIntervalMinutes, std::int64_t{0});
    // Far beyond any interval, so only the zero setting can be what holds the scan back.
    setClock(Date{900'000'000});
    runFor(std::chrono::milliseconds(120));
    EXPECT_EQ(model().state().scan.generation, 2);
}

// The scan's own measuring yields to the window; the programs the command
// collector starts inherit its thread's priority, and a lowered one starves
// them on a busy machine, so that thread keeps the program's.
TEST_F(DashboardTest, TheCommandCollectorKeepsTheProgramsPriorityWhileMeasuringYields) {
    releaseCommands();
    // On Linux niceness belongs to the thread, so the thread's own id is asked about; the process
    // id would give the main thread's value whichever thread calls.
    auto niceness = [] {
        return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    };
    const int own = niceness();
    // Nice values run from -20 to 19, so -100 marks a collector that was not called and fails both
    // checks at the end. They are atomic because the collectors write them from their own threads.
    auto seen = std::make_shared<std::pair<std::atomic<int>, std::atomic<int>>>(-100, -100);
    services.collectors.commands = [seen, niceness](const ScanDashboardServices::Selection&) {
        seen->first = niceness();
        return std::vector<FileScanSnapshot>{};
    };
    // Keeps the real measuring function, so that the replacement only notes the priority and the
    // scan still gets its rows.
    auto measure = services.collectors.measure;
    services.collectors.measure = [seen, niceness, measure](
                                      const std::vector<FileScanRule>& rules,
                                      const ScanDashboardServices::Selection& selection,
                                      const LinuxScanCollection::Progress& progress) {
        seen->second = niceness();
        return measure(rules, selection, progress);
    };
    open();
    runUntil([&] { return view->launched() && !model().state().scan.running; });
    EXPECT_EQ(seen->first, own);
    // A higher number is a lower priority. Started at 0, measuring must be above 0; started at 19
    // it cannot go lower, and the cap of 18 lets 19 pass.
    EXPECT_GT(seen->second, std::min(own, 18));
}

// The program reads the saved launch while its toolkit starts: read in time,
// it is in the window's first render; one read for another home is not used.
TEST_F(DashboardTest, ASavedLaunchReadAheadIsInTheFirstRender) {
    releaseCommands();
    LinuxScanCache::save({quorvel::testing::makeRow("python.pip", "Python", 1, true)},
                         Date{799'000'000}, home.home());
    auto elsewhere = ScanDashboard::readSavedLaunch(home.path("elsewhere"));
    // The read is finished before the window opens, so it is the other home that rules it out and
    // not lateness.
    elsewhere.wait();
    open(std::chrono::seconds(30), std::move(elsewhere));
    // This home has a cache, yet the first render is without rows: the window has still to read it
    // itself, which the "cached=true" log line confirms afterwards.
    EXPECT_TRUE(model().state().snapshots.empty());
    runUntil([&] { return view->launched() && !model().state().scan.running; });
    EXPECT_EQ(log().front(), "scan started cached=true");
    view.reset();
    // The scan's own rows are saved by then (the real catalog's).
    runUntil([] { return rt::ProcessJobs::waitForAll(std::chrono::milliseconds(0)); });

    auto ahead = ScanDashboard::readSavedLaunch(home.home());
    ahead.wait();
    open(std::chrono::seconds(30), std::move(ahead));
    // The loop has not turned since open(), so these rows can only come from the launch read
    // ahead.
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"python.pip (cached)"}));
    EXPECT_TRUE(screen().showsText("pip Cache"));
    runUntil([&] { return view->launched() && !model().state().scan.running; });
    EXPECT_EQ(log().back(), "scan complete categories=1 safeBytes=" +
                                std::to_string(model().state().snapshots[0].sizeBytes()));
}

TEST_F(DashboardTest, TheUpdateBannerAsksSettingsToOpenOnItsUpdatesPage) {
    releaseCommands();
    store->set(settings::linuxHasSeenOnboarding, true);
    services.checkForUpdate = [](const Environment&, const std::string&) {
        return std::optional<ScanDashboardServices::UpdateOffer>(
            ScanDashboardServices::UpdateOffer{"2.0.1", *Url::parse("https://example.test/2")});
    };
    open();
    runUntil([&] { return screen().findButton("Update\u2026").has_value(); });
    EXPECT_TRUE(screen().showsText("Quorvel 2.0.1 is available for Linux."));
    // Checked before the press, so that the value found afterwards is known to come from the
    // button.
    EXPECT_FALSE(store->contains(settings::linuxShowUpdatesTab));
    ASSERT_TRUE(screen().press("Update\u2026"));
    EXPECT_TRUE(store->boolean(settings::linuxShowUpdatesTab));
    // Comparing the whole list also shows that no other window was asked for.
    EXPECT_EQ(opened, (std::vector<std::string>{"settings"}));
    runUntil([&] { return view->launched() && !model().state().scan.running; });
}

// The request's change came while no main window watched the key: the one
// that appears serves it, and a later request works again.
TEST_F(DashboardTest, AnAppDataRequestLeftInTheStoreOpensThePickerAtLaunch) {
    releaseCommands();
    store->set(settings::linuxHasSeenOnboarding, true);
    // Written before the window exists, so there is no change for it to notice; it has to read the
    // value when it launches.
    store->set(settings::linuxShowAppDataPicker, true);
    open();
    // The model asks for the sheet first and the render presents it, so both are awaited before
    // the sheets are counted.
    runUntil([&] { return model().showingAppDataPicker() && !view->host().renderPending(); });
    // The request is taken back once served. Otherwise setting it to true again below would be no
    // change, and it could open the picker at the next launch too.
    EXPECT_FALSE(store->value(settings::linuxShowAppDataPicker));
    ASSERT_EQ(view->host().presentedSheets().size(), 1u);
    EXPECT_TRUE(ui::Query(view->host().presentedSheets()[0]->content)
                    .showsText("Remove leftover app data"));

    // Closed as a user would, so the model must learn of it from the host and drop its own showing
    // state.
    view->host().closeSheetAsUser(view->host().presentedSheets()[0]->id);
    runUntil([&] { return !model().showingAppDataPicker() && !view->host().renderPending(); });
    store->set(settings::linuxShowAppDataPicker, true);
    runUntil([&] { return model().showingAppDataPicker(); });
    EXPECT_FALSE(store->value(settings::linuxShowAppDataPicker));
    runUntil([&] { return view->launched() && !model().state().scan.running; });
}

// A slow background timer keeps every clean-up button disabled: until the
// launch's alignment answers, a failed panel mirror may still force Trash.
TEST_F(DashboardTest, NothingCleansBeforeTheLaunchHasAnswered) {
    releaseCommands();
    store->set(settings::linuxHasSeenOnboarding, true);
    store->set(settings::autoCleanEnabled, true);
    Answer timer;
    // Keeps the launch from completing for as long as the test wants, while the scan and the
    // estimate go on.
    services.setSchedule = [answered = timer.future](bool, std::int64_t, std::int64_t) {
        answered.wait();
    };
    open();
    // Waits until everything else a clean needs is there, with bytes selected and the render done,
    // so the unanswered launch is what remains to disable the button.
    runUntil([&] {
        return !model().state().scan.running && !model().state().estimate.running &&
               model().totals().selectedBytes > 0 && !view->host().renderPending();
    });
    EXPECT_FALSE(view->launched());
    // Built with the window's own title function, since the label contains the measured size and
    // cannot be written out here.
    const std::string cleanTitle = LinuxDashboardStatus::cleanTitle(
        false, false, false, ScanDashboardModel::format(model().totals().selectedBytes));
    auto clean = screen().findButton(cleanTitle);
    ASSERT_TRUE(clean);
    EXPECT_FALSE(clean->enabled());
    // Calls the action directly, past the disabled state, to show that the model refuses as well
    // and does not rely on the button.
    clean->node->action();  // pressed all the same
    EXPECT_FALSE(model().cleaning());
    auto appData = buttonsNamed(screen(), "Clean\u2026");
    ASSERT_FALSE(appData.empty());
    EXPECT_FALSE(appData.front().enabled());

    timer.give();
    runUntil([&] { return view->launched() && !view->host().renderPending(); });
    // The same title is looked up again: the launch's answer changes whether the button works, not
    // its text.
    EXPECT_TRUE(screen().findButton(cleanTitle)->enabled());
    EXPECT_TRUE(buttonsNamed(screen(), "Clean\u2026").front().enabled());
}

// The tray's Quick Clean, a scheduled clean or a restore in the history
// window changes the disk behind the window's back; the record it writes
// brings the rows and the footer up to date.
TEST_F(DashboardTest, ACleanUpRecordedElsewhereIsScannedAgain) {
    releaseCommands();
    store->set(settings::linuxHasSeenOnboarding, true);
    // Looks at the history every 10 ms in place of the fixture's 2 seconds.
    historyPass = std::chrono::milliseconds(10);
    open();
    runUntil([&] { return view->launched() && !model().state().scan.running; });
    // Gives 0 for a missing row too, so the check after the clean-up holds whether the emptied
    // category is dropped or shown with no bytes.
    auto pipBytes = [&] {
        for (const auto& row : model().state().snapshots) {
            if (row.id() == "python.pip") {
                return row.sizeBytes();
            }
        }
        return std::int64_t{0};
    };
    ASSERT_GT(pipBytes(), 0);
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(model().state().scan.generation, 1);  // an unchanged history asks for nothing

    // Removes the file and saves a record without going through the window, as another process
    // would; the record is what the window can notice.
    std::filesystem::remove(home.path(".cache/pip/http/wheel"));
    CleanupRecord record;
    CleanupRecord::Item item;
    item.categoryID = "python.pip";
    item.categoryName = "pip Cache";
    item.originalPath = home.path(".cache/pip/http/wheel");
    // The size of the file SetUp wrote, so the footer's total must come to exactly 300,000.
    item.estimatedBytes = 300'000;
    record.mode = CleanupMode::permanent;
    record.items = {item};
    LinuxCleanHistory::save(record, home.home());
    // The rows and the footer may be updated at different moments, so the second scan's end and
    // the new total are awaited together.
    runUntil([&] {
        return model().state().scan.generation == 2 && !model().state().scan.running &&
               model().state().totalSavedBytes > 0;
    });
    EXPECT_EQ(pipBytes(), 0);
    EXPECT_EQ(model().state().totalSavedBytes, 300'000);
    ASSERT_TRUE(model().state().lastCleanRecord);
    EXPECT_EQ(model().state().lastCleanRecord->id, record.id);
    // The record must be acted on once: several more passes see the same history and may not start
    // a third scan.
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(model().state().scan.generation, 2);

    // Every scan reads the free space again, not only the launch and a clean.
    view->model().stateForTesting().freeDiskBytes.reset();
    // The free space was just emptied, so a value found after this third scan was read by it.
    view->startScan();
    runUntil([&] { return model().state().scan.generation == 3 && !model().state().scan.running; });
    EXPECT_TRUE(model().state().freeDiskBytes.has_value());
}

TEST_F(DashboardTest, ProjectBuildTimesAreReadWithTheScan) {
    releaseCommands();
    store->set(settings::linuxHasSeenOnboarding, true);
    const std::string target = home.mkdirs("work/app/target");
    home.write("work/app/target/out.bin", std::string(5000, 't'));
    const ProjectArtifact artifact(target, home.path("work/app"), home.path("work"));
    // Returns the one artifact as a project rule, so the test does not depend on how projects are
    // found.
    services.collectors.projects = [artifact](const std::string&, const std::vector<std::string>&,
                                              const std::vector<std::string>&,
                                              const LinuxDevelopmentActivity::ProjectProgress&) {
        return std::vector<FileScanRule>{FileScanRule("project." + artifact.path,
                                                      "Project Artifacts", "target", "Rebuilt.",
                                                      {artifact.path}, true, true, artifact)};
    };
    // Written to the path the history itself gives for this artifact, and before open(), so the
    // first scan can find it.
    privatefiles::writeAtomically(BuildTimingHistory::cacheFile(artifact, home.home()),
                                  "{\"seconds\": 100, \"recordedAt\": 0, \"source\": \"Cargo "
                                  "timing report\"}");
    open();
    runUntil([&] { return view->launched() && !model().state().scan.running; });
    // 100 seconds are 1.67 minutes and appear as "2 min", so the caption does not cut off the
    // fraction. The key is the row's id, "project." and the artifact's path.
    EXPECT_EQ(model().state().buildTimeCaptions,
              (std::map<std::string, std::string>{
                  {"project." + artifact.path, "Last recorded build: 2 min"}}));
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// A row as the scanner's report writes it, without its selection.
std::string reported(const FileScanRule& rule, std::int64_t bytes) {
    // Gives lines such as "Docker / Build Cache: " followed by the size; sizes are compared as
    // formatted text, so a difference lost in formatting does not count.
    return rule.tool + " / " + rule.name + ": " + text::formatByteCount(bytes);
}

// Takes a copy to sort, so lists can be compared without regard to order while duplicates still
// count.
std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The scanner's report, the window's scan, the clean-up's preparation and its
// recheck collect one home alike: the same rows, the same sizes and, among
// the window's, the same selection.
TEST_F(DashboardTest, TheScannerTheScanThePreparationAndTheRecheckCollectAlike) {
    releaseCommands();
    // The npm variables can point the cache outside the home, and the scanner program would meet
    // them too, so they are cleared before either side starts.
    for (const char* name : {"NPM_CONFIG_CACHE", "npm_config_cache", "QUORVEL_FLATPAK_HELPER"}) {
        home.env().unset(name);
    }
    home.write(".npm/_cacache/index-v5/ab/cd", std::string(40'000, 'n'));
    home.write("Projects/app/package.json", "{}");
    home.write("Projects/app/node_modules/left-pad/index.js", std::string(9'000, 'j'));
    quorvel::testing::FakeToolFolder tools(home.root() + "/tools");
    tools.add("docker", quorvel::testing::kFakeDocker);
    for (const char* name : {"podman", "brew"}) {
        // Both names get a script that fails at once, so that neither contributes rows of its own.
        tools.add(name, "exit 1");
    }
    // The clean-up has to stop for confirmation, as the test ends at the review and deletes
    // nothing.
    store->set(settings::confirmBeforeCleaning, true);

    quorvel::testing::ProgramOptions options;
    options.workingFolder = home.home();
    const quorvel::testing::ProgramRun scanner =
        quorvel::testing::runProgram(quorvel::testing::builtProgram("quorvel-scan"), {}, options);
    ASSERT_TRUE(scanner.exitedWith(0)) << scanner.err;
    std::vector<std::string> scannerRows;
    std::istringstream report(scanner.out);
    for (std::string line; std::getline(report, line);) {
        // The last " (" starts the line's closing remark; cutting there leaves the form that
        // reported() writes, even when a name has brackets of its own. The totals line also
        // contains " / " and is therefore left out by its beginning.
        const std::size_t at = line.rfind(" (");
        if (line.find(" / ") != std::string::npos && at != std::string::npos &&
            !line.starts_with("Selected / all: ")) {
            scannerRows.push_back(line.substr(0, at));
        }
    }

    // The window's collectors are the library's, with this machine's tools.
    services.collectors = LinuxScanCollection::Collectors{};
    services.collectors.commands = [](const LinuxCommandCatalog::Selection& selection) {
        return LinuxCommandCatalog::scan(selection);
    };
    open();
    runUntil([&] { return view->launched() && !model().state().scan.running; });
    // Adds the selection to each row, so the later comparisons also fail if a step changes what is
    // selected.
    auto shown = [this] {
        std::vector<std::string> rows;
        for (const auto& row : model().state().snapshots) {
            rows.push_back(reported(row.rule(), row.sizeBytes()) +
                           (row.isSelected() ? " (selected)" : ""));
        }
        return sorted(rows);
    };
    const std::vector<std::string> scanned = shown();
    // The scanner's rows were read without their selection, so the window's are listed once more
    // without it.
    std::vector<std::string> withoutSelection;
    for (const auto& row : model().state().snapshots) {
        withoutSelection.push_back(reported(row.rule(), row.sizeBytes()));
    }
    EXPECT_EQ(sorted(scannerRows), sorted(withoutSelection)) << scanner.out;
    // Equal lists could both be short of something; these three show that the cache, the command
    // and the project collectors each found their row.
    for (const std::string& expected :
         {std::string("Node.js / npm Cache"), std::string("Docker / Build Cache"),
          std::string("node_modules")}) {
        EXPECT_TRUE(std::any_of(scanned.begin(), scanned.end(), [&](const std::string& row) {
            return row.find(expected) != std::string::npos;
        })) << expected;
    }

    // A clean-up of what the scan selected, up to its review; no application
    // holds anything.
    ScanDashboardModel& window = view->model();
    CleanupServices cleanup = CleanupServices::live();
    cleanup.conflicts = [](const std::vector<FileScanSnapshot>&) {
        return std::vector<LinuxAppConflict>{};
    };
    std::vector<std::string> rechecked;
    // Runs the real recheck and only notes its rows on the way, so the flow gets the same answer
    // as without the test.
    cleanup.recheck = [&rechecked](const LinuxDashboardSession::RecheckRequest& request,
                                   const LinuxDashboardSession::RecheckProgress& progress) {
        LinuxDashboardSession::Rechecked out = LinuxDashboardSession::recheck(request, progress);
        for (const auto& row : out.fresh) {
            rechecked.push_back(reported(row.rule(), row.sizeBytes()) +
                                (row.isSelected() ? " (selected)" : ""));
        }
        return out;
    };
    // The preparation's rows are on screen once its recheck is asked for.
    std::optional<std::vector<std::string>> prepared;
    std::int64_t preparation = 0;
    // The flow and what it posted hold this while they last: the window goes
    // only after them.
    auto owner = std::make_shared<int>(0);
    const std::weak_ptr<int> held = owner;
    testing::RecordingDashboard others;  // the window's own work
    std::optional<CleanupFlow> flow;
    flow.emplace(testing::runningFlow(
        std::shared_ptr<ScanDashboardModel>(std::move(owner), &window), cleanup, others, [&] {
            // Takes the rows once only, when the preparation's number has moved one past the value
            // noted after cleanSelected.
            if (!prepared && window.cleanPreparation() == preparation + 1) {
                prepared = shown();
            }
        }));
    flow->cleanSelected();
    ASSERT_TRUE(window.cleaning());
    preparation = window.cleanPreparation();
    // Also ends when the clean-up stops without a review, so that case fails at the next line and
    // not after a long wait.
    runUntil([&] { return window.showingReview() || !window.cleaning(); });
    ASSERT_TRUE(window.showingReview());
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(*prepared, scanned);
    EXPECT_EQ(sorted(rechecked), scanned);
    // The review must leave the rows as the scan showed them, selection included.
    EXPECT_EQ(shown(), scanned);
    // Leaves the review without cleaning, then drops the flow; work it has posted may still hold
    // the model, so the loop is turned until the last share is gone and TearDown may destroy the
    // window.
    flow->cancelReview();
    flow.reset();
    runUntil([&] { return held.expired(); });
}

}  // namespace
}  // namespace quorvel
