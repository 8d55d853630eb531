#include "linux/session/LinuxDashboardSession.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "linux/base/LinuxProcess.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "linux/run/LinuxCleanRun.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "linux/scan/LinuxScanEngine.hpp"
#include "platform/Paths.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

const std::string kTracked = "Contains Git-tracked files; protected from cleanup.";

void git(const std::string& program, const std::string& folder,
         const std::vector<std::string>& args) {
    std::vector<std::string> all{"-C", folder};
    all.insert(all.end(), args.begin(), args.end());
    auto run = testing::runProgram(program, all);
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
}

std::size_t lineCount(const std::string& path) {
    return testing::lines(testing::readFile(path)).size();
}

TEST(LinuxDashboardSession, GitIsAskedAgainOnlyForAProjectWhoseIndexChanged) {
    // No development process elsewhere on the machine may refuse a project.
    testing::inPrivateProcessTable([] {
        TempHome home;
        home.env().set("GIT_CONFIG_NOSYSTEM", "1");
        const auto realGit = LinuxProcess::executable("git");
        ASSERT_TRUE(realGit);
        std::vector<std::string> projects;
        for (const char* name : {"alpha", "beta", "gamma"}) {
            const std::string project = home.mkdirs(std::string("Projects/") + name);
            home.write(std::string("Projects/") + name + "/package.json", "{}");
            home.write(std::string("Projects/") + name + "/node_modules/x/index.js", "x");
            git(*realGit, project, {"init", "-q"});
            git(*realGit, project, {"add", "package.json"});
            projects.push_back(project);
        }
        // Every git the program runs from here on is counted.
        const std::string count = home.path("git-runs");
        testing::writeFile(count, "");
        testing::FakeToolFolder tools(home.path("fake-bin"));
        tools.add("git", "echo run >> '" + count + "'\nexec '" + *realGit + "' \"$@\"");

        // The scan's own checks ask once per project.
        const std::vector<FileScanRule> rules = LinuxProjectCatalog::rules(home.home(), {}, {});
        ASSERT_EQ(rules.size(), 3u);
        EXPECT_EQ(lineCount(count), 3u);
        LinuxScanEngine::Selection selection;
        for (const auto& rule : rules) {
            selection[rule.id] = true;
        }
        const std::vector<FileScanSnapshot> rows = LinuxScanEngine::scan(rules, selection);

        // The estimates after it, and the recheck, ask nothing.
        LinuxDashboardSession::EstimateRequest request;
        request.rows = rows;
        request.rules = std::make_shared<const std::vector<FileScanRule>>(rules);
        request.home = home.home();
        const auto first = LinuxDashboardSession::computeCleaningEstimates(request);
        const auto second = LinuxDashboardSession::computeCleaningEstimates(request);
        EXPECT_GT(first.selectedReadyBytes, 0);
        EXPECT_EQ(second, first);
        const LinuxCleanRun::Work before = LinuxCleanRun::prepare(
            LinuxScanEngine::scan(rules, selection), rules, LocalModelInventory{}, home.home(), {});
        EXPECT_EQ(before.plan.entries.size(), 3u);
        EXPECT_TRUE(before.plan.skippedPaths.empty());
        EXPECT_EQ(lineCount(count), 3u);

        // A file under gamma's artifact is tracked now: its index was
        // replaced, so gamma alone is asked again, and refused.
        git(*realGit, projects[2], {"add", "-f", "node_modules/x/index.js"});
        const LinuxCleanRun::Work after = LinuxCleanRun::prepare(
            LinuxScanEngine::scan(rules, selection), rules, LocalModelInventory{}, home.home(), {});
        EXPECT_EQ(lineCount(count), 4u);
        EXPECT_EQ(after.plan.entries.size(), 2u);
        EXPECT_EQ(after.plan.skippedPaths,
                  std::vector<std::string>{projects[2] + "/node_modules: " + kTracked});
        EXPECT_LT(LinuxDashboardSession::computeCleaningEstimates(request).selectedReadyBytes,
                  first.selectedReadyBytes);

        // The run of the plan made before the change re-checks each root
        // with the answers kept: gamma's entries are refused, no git runs.
        const LinuxCleanupResult result = LinuxCleanup::execute(
            before.plan, {.mode = CleanupMode::permanent, .home = home.home()});
        EXPECT_EQ(result.completedCount, 2);
        EXPECT_EQ(result.failures,
                  std::vector<std::string>{
                      "Project changed, contains tracked files, or has a running build: " +
                      projects[2] + "/node_modules"});
        EXPECT_EQ(lineCount(count), 4u);
    });
}

// Between two estimates of the same rows, a file is added deep inside one
// selected row (its folder's times change, not the row's or its item's) and
// another row's folder is emptied: the second estimate's figures are those of
// a plan of the disk as it is now, and only those two rows are listed again
// (the Quick Clean plan's npm cache is not).
TEST(LinuxDashboardSession, AnEstimateFollowsTheDiskAndPlansAgainOnlyWhatChanged) {
    // The machine's own node processes must not refuse the npm cache.
    testing::inPrivateProcessTable([] {
        TempHome home;
        home.write(".npm/_cacache/index-v5/a/b", std::string(20000, 'n'));
        std::vector<FileScanRule> rules = LinuxCatalog::rules(processEnvironment());
        LinuxScanEngine::Selection selection;
        for (const char* name : {"alpha", "beta", "gamma"}) {
            home.write(std::string("stuff/") + name + "/pkg/lib/file.bin", std::string(10000, 'x'));
            rules.emplace_back(std::string("custom.") + name, "Custom Folders", name, "",
                               std::vector<std::string>{std::string("~/stuff/") + name}, true);
            selection[rules.back().id] = true;
        }
        testing::backdate(home.root());

        std::mutex mutex;
        std::multiset<std::string> listed;
        LinuxDashboardSession::EstimateRequest request;
        request.rows = LinuxScanEngine::scan(rules, selection);
        request.rules = std::make_shared<const std::vector<FileScanRule>>(rules);
        request.home = home.home();
        request.environment = processEnvironment();
        request.memo = std::make_shared<LinuxDashboardSession::EstimateMemo>();
        request.listFolder = [&](const std::string& folder) {
            std::lock_guard<std::mutex> lock(mutex);
            listed.insert(folder);
            return paths::listFolder(folder);
        };
        const auto first = LinuxDashboardSession::computeCleaningEstimates(request);
        EXPECT_EQ(listed.count(home.path(".npm/_cacache")), 1u);
        EXPECT_EQ(listed.count(home.path("stuff/beta")), 1u);
        EXPECT_GE(first.quickReadyBytes, 20000);
        listed.clear();

        home.write("stuff/alpha/pkg/lib/more.bin", std::string(6'000'000, 'm'));
        testing::removeTree(home.path("stuff/beta/pkg"));
        const auto second = LinuxDashboardSession::computeCleaningEstimates(request);
        LinuxDashboardSession::EstimateRequest whole = request;
        whole.memo = nullptr;
        whole.listFolder = {};
        EXPECT_EQ(second, LinuxDashboardSession::computeCleaningEstimates(whole));
        EXPECT_GT(second.selectedReadyBytes, first.selectedReadyBytes + 5'900'000);
        EXPECT_EQ(second.quickReadyBytes, first.quickReadyBytes);
        EXPECT_EQ(listed,
                  (std::multiset<std::string>{home.path("stuff/alpha"), home.path("stuff/beta")}));
    });
}

// A recheck measures the prepared rules again with the selection as it is
// now: the category left to a running application is measured but not
// planned, the selected cache is planned and the tool-command rows asked for
// with that selection become the run's commands. A folder excluded in the
// settings is not planned.
TEST(LinuxDashboardSession, ARecheckMeasuresAgainAndPlansWhatIsStillSelected) {
    TempHome home;
    const std::string thumbnails = home.mkdirs(".cache/thumbnails/normal");
    home.write(".cache/thumbnails/normal/a.png", std::string(5000, 'x'));
    home.write(".local/share/apport/crash.txt", "report");
    std::vector<FileScanRule> rules;
    for (const auto& rule : LinuxCatalog::rules(processEnvironment())) {
        if (rule.id == "linux.thumbnails" || rule.id == "linux.crash") {
            rules.push_back(rule);
        }
    }
    ASSERT_EQ(rules.size(), 2u);

    LinuxDashboardSession::RecheckRequest request;
    request.selection = {
        {"linux.thumbnails", true}, {"linux.crash", false}, {"docker.images", true}};
    request.rules = rules;
    request.home = home.home();
    request.environment = processEnvironment();
    std::map<std::string, bool> asked;
    request.commandRows = [&asked](const std::map<std::string, bool>& selection) {
        asked = selection;
        return std::vector<FileScanSnapshot>{FileScanSnapshot(
            FileScanRule("docker.images", "Docker", "Unused images", "", {}, false, true), {}, 4096,
            true)};
    };
    std::atomic<std::size_t> measured{0};
    std::atomic<std::size_t> measuredTotal{0};
    std::atomic<int> measuredOnce{0};
    std::atomic<std::size_t> planned{0};
    const LinuxDashboardSession::Rechecked rechecked = LinuxDashboardSession::recheck(
        request, {.measuring =
                      [&](std::size_t done, std::size_t total) {
                          measured = done;
                          measuredTotal = total;
                      },
                  .measured = [&] { ++measuredOnce; },
                  .planning = [&](std::size_t done, std::size_t) { planned = done; },
                  .projects = {}});

    EXPECT_EQ(asked, request.selection);
    std::map<std::string, bool> rows;
    for (const auto& row : rechecked.fresh) {
        rows[row.id()] = row.isSelected();
    }
    EXPECT_EQ(rows,
              (std::map<std::string, bool>{
                  {"linux.thumbnails", true}, {"linux.crash", false}, {"docker.images", true}}));
    ASSERT_EQ(rechecked.work.plan.entries.size(), 1u);
    EXPECT_EQ(rechecked.work.plan.entries[0].url, thumbnails);
    ASSERT_EQ(rechecked.work.commands.size(), 1u);
    EXPECT_EQ(rechecked.work.commands[0].id(), "docker.images");
    EXPECT_TRUE(rechecked.work.modelPlan.isEmpty());
    EXPECT_EQ(measured.load(), 2u);
    EXPECT_EQ(measuredTotal.load(), 2u);
    EXPECT_EQ(measuredOnce.load(), 1);
    EXPECT_EQ(planned.load(), 1u);

    // An excluded folder holds in the plan too, whatever rules were prepared.
    request.excluded = {thumbnails};
    const LinuxDashboardSession::Rechecked excluded = LinuxDashboardSession::recheck(request);
    EXPECT_EQ(excluded.work.plan, LinuxCleanupPlan{});
    EXPECT_EQ(excluded.work.commands.size(), 1u);
}

}  // namespace
}  // namespace quorvel
