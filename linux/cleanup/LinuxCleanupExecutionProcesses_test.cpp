#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/projects/LinuxProjectArtifactSafety.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "tests/support/BackgroundProcess.hpp"
#include "tests/support/FakeProcessTable.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A run of entries on a clock of its own, moved on by step for each entry
// reached: the processes appear once appearAfter entries are done, and every
// reading of them is remembered.
struct TimedRun {
    int entries = 0;
    Clock::duration step{};
    int appearAfter = entries / 2;
    Clock::time_point now{};
    bool appeared = false;
    Clock::time_point appearedAt{};
    std::vector<Clock::time_point> readings{};

    // When entry index was checked.
    Clock::time_point at(std::size_t index) const {
        return Clock::time_point{} + static_cast<int>(index) * step;
    }

    void read() { readings.push_back(now); }

    LinuxCleanup::ExecuteOptions options(const std::string& home) {
        LinuxCleanup::ExecuteOptions options;
        options.mode = CleanupMode::permanent;
        options.home = home;
        options.clock = [this] { return now; };
        options.progress = [this](const LinuxCleanupResult& soFar) {
            now += step;
            if (!appeared && static_cast<int>(soFar.items.size()) == appearAfter) {
                appeared = true;
                appearedAt = now;
            }
        };
        return options;
    }

    // One reading per window: each taken at the first check after the last
    // one grew older than freshness, none in between.
    void expectOneReadingPerWindow(Clock::duration freshness) const {
        ASSERT_FALSE(readings.empty());
        EXPECT_EQ(readings.front(), at(0));
        for (std::size_t i = 1; i < readings.size(); ++i) {
            EXPECT_GT(readings[i] - readings[i - 1], freshness) << "reading " << i;
            EXPECT_LE(readings[i] - readings[i - 1], freshness + step) << "reading " << i;
        }
    }

    // The first reading that can have seen the processes that appeared.
    Clock::time_point firstReadingAfterAppearance() const {
        for (const auto& reading : readings) {
            if (reading >= appearedAt) {
                return reading;
            }
        }
        return Clock::time_point::max();
    }
};

// Entries checked before the first reading after the appearance were done,
// every one from it on refused with line.
void expectBlockedFromTheNextReading(const TimedRun& run, const LinuxCleanupResult& result,
                                     const std::string& line) {
    ASSERT_TRUE(run.appeared);
    const Clock::time_point next = run.firstReadingAfterAppearance();
    ASSERT_NE(next, Clock::time_point::max()) << "no reading after the processes appeared";
    ASSERT_EQ(result.items.size(), static_cast<std::size_t>(run.entries));
    std::size_t done = 0;
    for (std::size_t i = 0; i < result.items.size(); ++i) {
        const auto& item = result.items[i];
        if (run.at(i) < next) {
            EXPECT_EQ(item.state, CleanupRecord::State::deleted) << "entry " << i;
            done += 1;
        } else {
            ASSERT_EQ(item.state, CleanupRecord::State::failed) << "entry " << i;
            EXPECT_EQ(item.message, line) << "entry " << i;
        }
    }
    EXPECT_GE(done, static_cast<std::size_t>(run.appearAfter));
    EXPECT_LT(done, static_cast<std::size_t>(run.entries));
}

// count one-byte files of ~/.cache/app, their entries labelled id.
LinuxCleanupPlan cacheEntries(const TempHome& home, int count, const std::string& id,
                              const std::string& name) {
    for (int i = 0; i < count; ++i) {
        home.write(".cache/app/e" + std::to_string(10000 + i), "x");
    }
    FileScanRule rule("test.cache", "Tool", "Cache", "", {"~/.cache/app"}, true);
    LinuxCleanupPlan plan = LinuxCleanup::plan(
        {FileScanSnapshot(rule, {home.path(".cache/app")}, 1, true)}, {rule}, home.home(), {});
    for (auto& entry : plan.entries) {
        entry.categoryID = id;
        entry.categoryName = name;
    }
    return plan;
}

TEST(LinuxCleanupExecution, TheRunningAppCheckReadsTheProcessesOncePerWindow) {
    TempHome home;
    TimedRun run{.entries = 2000, .step = 10ms, .appearAfter = 1000};
    const LinuxCleanupPlan plan = cacheEntries(home, run.entries, "go.build", "Go Build Cache");
    ASSERT_EQ(plan.entries.size(), static_cast<std::size_t>(run.entries));
    auto options = run.options(home.home());
    options.runningProcesses = [&run] {
        run.read();
        std::vector<std::string> names = {"bash", "sleep"};
        if (run.appeared) {
            names.push_back("go");
        }
        return names;
    };
    const LinuxCleanupResult result = LinuxCleanup::execute(plan, options);
    run.expectOneReadingPerWindow(LinuxRunningApps::kCheckFreshness);
    // 20 s of entries, a reading each window or so.
    const auto window = LinuxRunningApps::kCheckFreshness + run.step;
    EXPECT_EQ(run.readings.size(),
              static_cast<std::size_t>((run.entries - 1) * run.step / window + 1));
    expectBlockedFromTheNextReading(run, result, "Skipped Go Build Cache: go is running.");
}

TEST(LinuxCleanupExecution, ARuleWithoutProcessNamesNeverReadsTheProcesses) {
    TempHome home;
    TimedRun run{.entries = 100, .step = 10ms};
    const LinuxCleanupPlan plan = cacheEntries(home, run.entries, "test.cache", "Cache");
    auto options = run.options(home.home());
    options.runningProcesses = [&run] {
        run.read();
        return std::vector<std::string>{"go"};
    };
    const LinuxCleanupResult result = LinuxCleanup::execute(plan, options);
    EXPECT_TRUE(run.readings.empty());
    EXPECT_EQ(result.completedCount, run.entries);
}

// The plan of two projects' node_modules under ~/Projects, alpha's three
// entries first, then beta's, planned with no process running.
LinuxCleanupPlan twoProjects(const TempHome& home) {
    std::vector<FileScanSnapshot> rows;
    std::vector<FileScanRule> rules;
    for (const std::string name : {"alpha", "beta"}) {
        home.write("Projects/" + name + "/package.json", "{}");
        for (int e = 0; e < 3; ++e) {
            home.write("Projects/" + name + "/node_modules/m" + std::to_string(e) + "/index.js",
                       "x");
        }
        auto artifact =
            LinuxProjectArtifactSafety::artifact(home.path("Projects/" + name + "/node_modules"));
        EXPECT_TRUE(artifact);
        if (!artifact) {
            return {};
        }
        rules.push_back(LinuxProjectCatalog::rule(*artifact, std::nullopt));
        rows.emplace_back(rules.back(), std::vector<std::string>{artifact->path}, 1, true);
    }
    LinuxCleanup::PlanOptions quiet;
    quiet.processes = [] { return LinuxDevelopmentActivity::ProcessInspection{}; };
    return LinuxCleanup::plan(rows, rules, home.home(), {home.path("Projects")}, quiet);
}

// Alpha's entries were deleted, beta's each refused for its running build.
void expectBetaRefused(const TempHome& home, const LinuxCleanupResult& result) {
    ASSERT_EQ(result.items.size(), 6u);
    for (std::size_t i = 0; i < result.items.size(); ++i) {
        const auto& item = result.items[i];
        if (i < 3) {
            EXPECT_EQ(item.state, CleanupRecord::State::deleted) << item.originalPath;
        } else {
            EXPECT_EQ(item.state, CleanupRecord::State::failed) << item.originalPath;
            EXPECT_EQ(item.message,
                      "Project changed, contains tracked files, or has a running build: " +
                          home.path("Projects/beta/node_modules"));
        }
    }
    EXPECT_TRUE(std::filesystem::exists(home.path("Projects/beta/node_modules/m0")));
}

// A known process that becomes a build in beta between alpha's check and
// beta's, well within the 3 s after which every process is read again: a
// young shell that runs python3 in beta, and a python3 that moves into beta.
TEST(LinuxCleanupExecution, AProcessThatBecomesABuildBetweenTwoRootsChecksProtectsTheSecond) {
    struct Case {
        const char* what;
        std::string pid;
        const char* before;  // its program at alpha's check
        std::string beforeIn;
        std::string afterIn;  // where python3 works at beta's
    };
    TempHome home;
    const std::string beta = home.path("Projects/beta");
    for (const Case& c :
         {Case{"a shell that runs python3", "42", "sh", beta, beta},
          Case{"python3 changing its folder", "43", "python3", home.home(), beta + "/src"}}) {
        SCOPED_TRACE(c.what);
        testing::removeTree(home.path("Projects"));
        const LinuxCleanupPlan plan = twoProjects(home);
        ASSERT_EQ(plan.entries.size(), 6u);
        testing::FakeProcessTable proc(home);
        proc.add(c.pid, ::getuid(), c.before, c.beforeIn);
        Clock::time_point now{};
        LinuxCleanup::ExecuteOptions options;
        options.mode = CleanupMode::permanent;
        options.home = home.home();
        options.additionalProjectRoots = {home.path("Projects")};
        options.projectProcesses = proc.root;
        options.clock = [&now] { return now; };
        options.progress = [&](const LinuxCleanupResult& soFar) {
            now += 100ms;
            if (soFar.items.size() == 3) {
                proc.add(c.pid, ::getuid(), "python3", c.afterIn);
            }
        };
        expectBetaRefused(home, LinuxCleanup::execute(plan, options));
        EXPECT_LT(now, Clock::time_point{} + 3s);
        testing::removeTree(proc.root);
    }
}

TEST(LinuxCleanupExecution, AProcessStartedBetweenTwoRootsChecksProtectsTheSecond) {
    testing::inPrivateProcessTable([] {
        TempHome home;
        const std::string projects = home.path("Projects");
        const LinuxCleanupPlan plan = twoProjects(home);
        ASSERT_EQ(plan.entries.size(), 6u);

        // Both roots are checked within the same 3 s: the python3 started
        // after alpha's entries is running when beta is checked.
        const std::string python = testing::copyOfSleep(home.path("bin"), "python3");
        std::unique_ptr<testing::BackgroundProcess> started;
        Clock::time_point now{};
        LinuxCleanup::ExecuteOptions options;
        options.mode = CleanupMode::permanent;
        options.home = home.home();
        options.additionalProjectRoots = {projects};
        options.clock = [&now] { return now; };
        options.progress = [&](const LinuxCleanupResult& soFar) {
            now += 10ms;
            if (soFar.items.size() == 3 && !started) {
                testing::BackgroundOptions inBeta;
                inBeta.workingFolder = home.mkdirs("Projects/beta/src");
                started = std::make_unique<testing::BackgroundProcess>(
                    python, std::vector<std::string>{"60"}, inBeta);
                ASSERT_TRUE(started->waitForName("python3"));
            }
        };
        const LinuxCleanupResult result = LinuxCleanup::execute(plan, options);
        ASSERT_TRUE(started);
        expectBetaRefused(home, result);
    });
}

}  // namespace
}  // namespace quorvel
