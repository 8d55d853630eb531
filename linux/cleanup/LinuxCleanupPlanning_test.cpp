/*
 * Exercises LinuxCleanup::plan, planRows and joinedEntries on files written into temporary homes.
 * A test builds rules with cacheRule or projectRows, turns them into rows as a scan would report
 * them, and compares the resulting entries and refusal lines with exact expectations. Hooks in
 * PlanOptions replace or record the process listing, item walks, link resolution and folder
 * listing, so some tests check how often work is done as well as what comes out. The hooks that
 * collect paths take a lock, so a plan may call them from several threads.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "core/CleanCancellation.hpp"
#include "core/CredentialProtection.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/projects/LinuxProjectArtifactSafety.hpp"
#include "linux/projects/LinuxProjectCatalog.hpp"
#include "platform/Paths.hpp"
#include "tests/support/BackgroundProcess.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// Patterns keep their tilde here; row() expands them when it builds the locations. Two rules with
// the same id can still differ in name or patterns, which several tests use to tell one allowed
// rule from another.
FileScanRule cacheRule(const std::string& id, std::vector<std::string> patterns,
                       const std::string& name = "Cache") {
    return FileScanRule(id, "Tool", name, "", std::move(patterns), true);
}

// The selected row of rule, with the locations a scan would report now.
FileScanSnapshot row(const FileScanRule& rule, std::vector<std::string> paths = {}) {
    // Without explicit paths the rule's own patterns serve as the reported locations. Tests pass
    // paths to report a location the rule does not name, or the folder of a project artifact.
    if (paths.empty()) {
        for (const auto& pattern : rule.patterns) {
            paths.push_back(paths::expandTilde(pattern));
        }
    }
    return FileScanSnapshot(rule, DiskUsageCalculator::normalizedRoots(paths), 1, true);
}

// Keeps the plan's order, so comparing the result with a literal list also checks that entries
// come sorted by path.
std::vector<std::string> urls(const LinuxCleanupPlan& plan) {
    std::vector<std::string> out;
    for (const auto& entry : plan.entries) {
        out.push_back(entry.url);
    }
    return out;
}

TEST(LinuxCleanupPlanning, EmptySelectionAndUnselectedRows) {
    TempHome home;
    // The file is there so that the empty plans below come from the selection and not from an
    // empty cache folder.
    home.write(".cache/app/a", "x");
    auto rule = cacheRule("test.cache", {"~/.cache/app"});
    // Equality covers the skipped lines too, so a row that was not selected must leave no refusal
    // behind.
    EXPECT_EQ(LinuxCleanup::plan({}, {rule}, home.home(), {}), LinuxCleanupPlan{});
    EXPECT_EQ(LinuxCleanup::plan({row(rule).selecting(false)}, {rule}, home.home(), {}),
              LinuxCleanupPlan{});
}

// Stopped (the program ends), a plan takes no further item: fewer entries,
// none of them wrong.
TEST(LinuxCleanupPlanning, AStoppedPlanTakesNoFurtherItem) {
    TempHome home;
    home.write(".cache/app/a", "x");
    home.write(".cache/app/b/c", "y");
    auto rule = cacheRule("test.cache", {"~/.cache/app"});
    // Captured by reference, so one lambda plans the same rows twice, before and after the stop.
    bool stopped = false;
    auto plan = [&] {
        return CleanCancellation::withStopPredicate(
            [&] { return stopped; },
            [&] { return LinuxCleanup::plan({row(rule)}, {rule}, home.home(), {}); });
    };
    // The file a and the folder b: b is taken whole, so b/c gets no entry of its own.
    EXPECT_EQ(plan().entries.size(), 2u);
    stopped = true;
    // A stop is no refusal, so the skipped lines stay empty as well.
    EXPECT_EQ(plan(), LinuxCleanupPlan{});
}

TEST(LinuxCleanupPlanning, RefusesRowsWhoseRuleChanged) {
    // A gradle or mvn running elsewhere on the machine would refuse Maven first.
    testing::inPrivateProcessTable([] {
        TempHome home;
        home.write(".cache/app/a", "x");
        home.write(".m2/repository/a", "x");
        auto rule = cacheRule("test.cache", {"~/.cache/app"});
        // Same id and name as the row's rule, with one pattern more. The row's location is still
        // among the patterns, so the refusal shows that the pattern list itself has to match.
        auto edited = cacheRule("test.cache", {"~/.cache/app", "~/.cache/other"});
        auto informational = cacheRule("test.cache", {"~/.cache/app"});
        informational.isActionable = false;
        // The allowed list will hold this very rule, so here the refusal cannot come from a
        // difference between the row and what is allowed.
        auto maven = cacheRule("java.maven", {"~/.m2/repository"}, "Maven");
        struct Case {
            const char* name;
            FileScanRule row;
            std::vector<FileScanRule> allowed;
            std::string line;
        };
        const std::vector<Case> cases = {
            {"not allowed", rule, {}, "Rule changed or is not allowed: Cache."},
            {"patterns edited", rule, {edited}, "Rule changed or is not allowed: Cache."},
            {"no longer actionable",
             rule,
             {informational},
             "Rule changed or is not allowed: Cache."},
            {"high risk", maven, {maven}, "Rule changed or is not allowed: Maven."},
        };
        // Each case plans one row and expects exactly one line, which names the rule by its name
        // and not by its id.
        for (const auto& c : cases) {
            auto plan = LinuxCleanup::plan({row(c.row)}, c.allowed, home.home(), {});
            EXPECT_TRUE(plan.entries.empty()) << c.name;
            EXPECT_EQ(plan.skippedPaths, std::vector<std::string>{c.line}) << c.name;
        }
    });
}

TEST(LinuxCleanupPlanning, ChildrenOfRootsBecomeEntries) {
    TempHome home;
    // Lies beside the home folder, so link-out leads out of the home altogether.
    std::string outside = home.root() + "/outside";
    testing::makeFolders(outside + "/big");
    home.write(".cache/app/b-file", "contents");
    home.write(".cache/app/a-folder/deep/x", "x");
    // This protected name keeps mixed from being taken whole. Its children are then judged one by
    // one: blob1 and blob2 become entries and auth.json gets a line.
    home.write(".cache/app/mixed/auth.json", "{}");
    home.write(".cache/app/mixed/blob1", "1");
    home.write(".cache/app/mixed/blob2", "2");
    // Planned although its target is outside the home, because the entry is the link and not what
    // it points to. The link into .ssh below is refused all the same.
    home.symlink(outside + "/big", ".cache/app/link-out");
    home.write(".ssh/id_ed25519", "key");
    home.symlink(home.path(".ssh"), ".cache/app/link-ssh");
    ::mkfifo(home.path(".cache/app/pipe").c_str(), 0600);
    home.write(".cache/app/.hidden", "h");
    // Volume Trash folders are never items, and left out without a line.
    home.write(".cache/app/.Trash-0/files/x", "t");
    home.write(".cache/app/mixed/.Trash/info/x.trashinfo", "t");
    // A pattern may name a single file. The root is then itself the item, so the entry's url and
    // root are equal.
    std::string single = home.write(".cache/single.log", "log");

    auto rule = cacheRule("test.cache", {"~/.cache/app", "~/.cache/single.log"});
    auto plan = LinuxCleanup::plan({row(rule)}, {rule}, home.home(), {});
    std::string app = home.path(".cache/app");
    EXPECT_EQ(urls(plan),
              (std::vector<std::string>{app + "/.hidden", app + "/a-folder", app + "/b-file",
                                        app + "/link-out", app + "/mixed/blob1",
                                        app + "/mixed/blob2", single}));
    // Sorted in a copy, so the order in which refusals are reported is left open here.
    std::vector<std::string> lines = plan.skippedPaths;
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Protected or changed cache item: " + app + "/link-ssh",
                         "Protected or changed cache item: " + app + "/mixed/auth.json",
                         "Unsupported cache item: " + app + "/pipe"}));
    for (const auto& entry : plan.entries) {
        EXPECT_EQ(entry.categoryID, "test.cache");
        EXPECT_FALSE(entry.allowProtectedContent);
        // Holds for the link too: every entry needs a fingerprint, or the execution would have
        // nothing to compare the item with.
        EXPECT_NE(entry.fileIdentity, "unavailable") << entry.url;
        if (entry.url == app + "/link-out") {
            EXPECT_TRUE(entry.isSymbolicLink);
            EXPECT_EQ(entry.sizeBytes, 0);
            EXPECT_EQ(entry.canonicalPath, entry.url);  // the target is never looked at
        } else if (entry.url == single) {
            EXPECT_EQ(entry.root, single);
            // The size counts allocated blocks, which for this three-byte file need not be 3.
            EXPECT_EQ(entry.sizeBytes, testing::allocatedBytes(single));
        } else {
            EXPECT_EQ(entry.root, app);
            EXPECT_EQ(entry.canonicalRootPath, app);
        }
    }
    // The expected sum is built with plain addition, as these few small files come nowhere near
    // the limit of the type.
    EXPECT_EQ(plan.estimatedBytes(), [&] {
        std::int64_t sum = 0;
        for (const auto& e : plan.entries) {
            sum += e.sizeBytes;
        }
        return sum;
    }());
}

// A folder another clean-up is removing for good under its staging name, at
// the top of a root or in a folder taken child by child, is no cache entry:
// while a journal names it (its run or the next history load finishes it)
// no refusal either; one no journal names stays, and its line says where. A
// name that only looks like one is planned.
TEST(LinuxCleanupPlanning, LeavesStagingFoldersOutAndSaysWhereNoJournalNamesThem) {
    TempHome home;
    // The test relies on a new name from each call: staged and orphan share a parent folder, and
    // with equal names they would be one folder that the journal names.
    const std::string staged = std::string(".cache/app/") + LinuxCleanupJournal::stagingName();
    home.write(staged + "/part", "p");
    home.write(".cache/app/kept", "k");
    // Carries the staging prefix but no uuid after it, so it has to be planned like any other
    // folder.
    home.write(".cache/app/.Quorvel-removing-not-a-uuid/part", "p");
    home.symlink(home.path("elsewhere"), ".cache/app/linked/link");  // taken child by child
    const std::string linked =
        std::string(".cache/app/linked/") + LinuxCleanupJournal::stagingName();
    home.write(linked + "/part", "p");
    // No journal line is written for this one, which is the only thing that sets it apart from
    // staged.
    const std::string orphan = std::string(".cache/app/") + LinuxCleanupJournal::stagingName();
    home.write(orphan + "/part", "p");
    CleanupRecord record;
    // The plan is given the home and no journal, so the journal must lie in that home's history
    // folder to be found.
    LinuxCleanupJournal journal(record.id, CleanupMode::permanent,
                                LinuxCleanHistory::directory(home.home()));
    for (const std::string& named : {staged, linked}) {
        LinuxCleanupJournal::Line line;
        // Nothing exists at this path, and nothing needs to: the staging path on the next line is
        // what links a folder to the journal.
        line.originalPath = home.path(".cache/app/gone");
        line.staging = paths::resolveExistingPrefix(home.path(named));
        // Stops the test at once, since a line that was not written would make its folder look
        // like an orphan and blur the checks below.
        ASSERT_TRUE(journal.append(line)) << journal.error();
    }
    auto rule = cacheRule("test.cache", {"~/.cache/app"});
    const LinuxCleanupPlan plan = LinuxCleanup::plan({row(rule)}, {rule}, home.home(), {});
    // The folder linked shows up only through its child link, which proves it was taken child by
    // child and its staging folder left out on the way.
    EXPECT_EQ(urls(plan), (std::vector<std::string>{
                              home.path(".cache/app/.Quorvel-removing-not-a-uuid"),
                              home.path(".cache/app/kept"), home.path(".cache/app/linked/link")}));
    // One line for the orphan alone; the two folders the journal names are passed over silently.
    EXPECT_EQ(plan.skippedPaths,
              std::vector<std::string>{
                  "Left by an interrupted removal that no history names, not cleaned: " +
                  home.path(orphan)});
}

// A row touching a folder the user excluded is planned by no program: the
// folder is the row's location, lies inside it or holds it, as written or
// through a link; it goes without a line, as the scans leave such rows out.
TEST(LinuxCleanupPlanning, LeavesOutTheRowsOfExcludedFolders) {
    TempHome home;
    home.write(".cache/a/x", "x");
    home.write(".cache/b/keep/mine", "m");
    home.write(".cache/b/other", "o");
    home.write("data/d/y", "y");
    // Gives rule d a location that is written under .cache but lies in data/d. Only a parent is a
    // link here, which is allowed; a location that is itself a link would be refused.
    home.symlink(home.path("data"), ".cache/linked");
    home.symlink(home.path(".cache"), "cache-link");
    const std::vector<FileScanRule> rules = {cacheRule("a", {"~/.cache/a"}),
                                             cacheRule("b", {"~/.cache/b"}),
                                             cacheRule("d", {"~/.cache/linked/d"})};
    std::vector<FileScanSnapshot> rows;
    for (const auto& rule : rules) {
        rows.push_back(row(rule));
    }
    // The first case excludes nothing and proves that all three rows can be planned. Row d tests
    // both readings of a path: excluding .cache drops it by its written location, and excluding
    // data drops it by its resolved one. In the last case the trailing slash does no harm, while
    // the unexpanded tilde entry matches nothing, so b stays.
    const struct {
        std::vector<std::string> excluded;
        std::set<std::string> planned;
    } cases[] = {
        {{}, {"a", "b", "d"}},
        {{home.path(".cache/a")}, {"b", "d"}},                 // the row's location
        {{home.path(".cache/b/keep")}, {"a", "d"}},            // inside the row's location
        {{home.path(".cache")}, {}},                           // holding every row
        {{home.path("data")}, {"a", "b"}},                     // the row's location lies there
        {{home.path("cache-link/a")}, {"b", "d"}},             // the exclusion is a link
        {{home.path(".cache/a/"), "~/.cache/b"}, {"b", "d"}},  // a tilde entry excludes nothing
    };
    for (const auto& c : cases) {
        // Rows and rules stay the same for every case, so a difference in the outcome can only
        // come from the exclusions.
        const LinuxCleanupPlan plan =
            LinuxCleanup::plan(rows, rules, home.home(), {}, {.excludedFolders = c.excluded});
        std::set<std::string> planned;
        // Collects categories rather than items, because an exclusion drops a row as a whole: with
        // b/keep excluded, b/other is not planned either.
        for (const auto& entry : plan.entries) {
            planned.insert(entry.categoryID);
        }
        EXPECT_EQ(planned, c.planned) << ::testing::PrintToString(c.excluded);
        EXPECT_EQ(plan.skippedPaths, std::vector<std::string>{})
            << ::testing::PrintToString(c.excluded);
    }
}

TEST(LinuxCleanupPlanning, RefusesRootsThatChanged) {
    TempHome home;
    home.write("real-cache/a", "x");
    home.mkdirs(".cache");
    // The target lies inside the home and could be listed, yet a location that is itself a link is
    // refused. The line names the link as the rule wrote it, not its target.
    home.symlink(home.path("real-cache"), ".cache/linked");
    auto linked = cacheRule("test.linked", {"~/.cache/linked"});
    auto plan = LinuxCleanup::plan({row(linked)}, {linked}, home.home(), {});
    EXPECT_TRUE(plan.entries.empty());
    EXPECT_EQ(plan.skippedPaths,
              std::vector<std::string>{"Cache location changed, is protected, or is unavailable: " +
                                       home.path(".cache/linked")});

    // A root the allowed rule does not name, and one outside the home folder.
    auto rule = cacheRule("test.cache", {"~/.cache/app"});
    // Together with real-cache this gives one wrong location inside the home and one outside it.
    // The rule allows only .cache/app.
    std::string elsewhere = home.root() + "/elsewhere";
    testing::writeFile(elsewhere + "/a", "x");
    auto foreign = LinuxCleanup::plan({row(rule, {home.path("real-cache"), elsewhere})}, {rule},
                                      home.home(), {});
    EXPECT_TRUE(foreign.entries.empty());
    // One line for each refused location, even though both belong to the same row.
    EXPECT_EQ(foreign.skippedPaths.size(), 2u);
}

TEST(LinuxCleanupPlanning, UnreadableRootCannotBeInspected) {
    TempHome home;
    // Open to everyone, because the code below runs without privileges and has to create files in
    // here.
    std::string base = home.mkdirs("user", 0777);
    // Root may list a folder whatever its mode, so the plan has to run without privileges for the
    // mode to matter.
    auto outcome = testing::runUnprivileged([&] {
        testing::ScopedEnv env;
        // Makes the rule's tilde lead to base, which is also the home handed to the plan.
        env.set("HOME", base);
        // Written before the mode drops to 0300, which allows entering and writing but not
        // reading: the folder can be reached and yet not listed.
        testing::writeFile(base + "/.cache/app/a", "x");
        ::chmod((base + "/.cache/app").c_str(), 0300);
        auto rule = cacheRule("test.cache", {"~/.cache/app"});
        auto plan = LinuxCleanup::plan({row(rule)}, {rule}, base, {});
        ::chmod((base + "/.cache/app").c_str(), 0700);
        // The result comes back as text, so the first refusal line is returned for comparison; "no
        // line" would reveal that the folder was listed after all.
        return plan.skippedPaths.empty() ? std::string("no line") : plan.skippedPaths[0];
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "Cannot inspect cache folder: " + base + "/.cache/app");
}

TEST(LinuxCleanupPlanning, OverlappingRowsPlanEachItemOnce) {
    TempHome home;
    home.write(".cache/shared/inner/x", "x");
    home.write(".cache/shared/other", "o");
    auto outer = cacheRule("test.outer", {"~/.cache/shared"}, "Outer");
    auto again = cacheRule("test.again", {"~/.cache/shared"}, "Again");
    auto inner = cacheRule("test.inner", {"~/.cache/shared/inner"}, "Inner");
    // inner comes first in the selection and still loses its item, because an entry that contains
    // another wins over order. Between outer and again, which reach the same two items, the
    // earlier one keeps them.
    auto plan = LinuxCleanup::plan({row(inner), row(outer), row(again)}, {outer, again, inner},
                                   home.home(), {});
    // inner/x lies inside the outer row's entry "inner" and is covered by it.
    EXPECT_EQ(urls(plan), (std::vector<std::string>{home.path(".cache/shared/inner"),
                                                    home.path(".cache/shared/other")}));
    for (const auto& entry : plan.entries) {
        EXPECT_EQ(entry.categoryID, "test.outer") << entry.url;
    }
    // Items dropped as duplicates or as covered by another entry are no refusals and get no line.
    EXPECT_TRUE(plan.skippedPaths.empty());
}

TEST(LinuxCleanupPlanning, RunningToolRefusesItsRows) {
    TempHome home;
    home.write(".cache/goose/a", "x");
    std::string fake = home.root() + "/bin/goose";
    testing::makeFolders(home.root() + "/bin");
    // A copy, so that the kernel's name for the process is "goose".
    testing::writeFile(fake, testing::readFile("/bin/sleep"), 0755);
    pid_t pid = ::fork();
    // The child must not return into the test: if the exec fails, _exit ends it without running
    // the rest of the test program a second time.
    if (pid == 0) {
        ::execl(fake.c_str(), "goose", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Until the exec is done the child still carries the test's name.
    const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
    // The kernel ends the name with a newline, so the comparison includes it.
    while (testing::readFile(comm) != "goose\n") {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FileScanRule rule("ai.goose-cache", "Goose", "Goose cache", "", {"~/.cache/goose"}, true);
    // Has to run while the copy is still sleeping. The process is then killed and reaped before
    // the plan is checked, so no check can leave it running or as a zombie.
    auto plan = LinuxCleanup::plan({row(rule)}, {rule}, home.home(), {});
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(plan.entries.empty());
    EXPECT_EQ(plan.skippedPaths,
              std::vector<std::string>{
                  "Goose is running (goose); close it before cleaning Goose cache."});
}

// node_modules projects in ~/Projects, each with one package; the selected row
// of each artifact.
std::vector<FileScanSnapshot> projectRows(const TempHome& home, int count,
                                          const std::vector<std::string>& artifactNames = {
                                              "node_modules"}) {
    // Paths are built on the resolved folder, so a link above the temporary home cannot make them
    // differ from the plan's.
    const std::string root = paths::resolveExistingPrefix(home.mkdirs("Projects"));
    std::vector<FileScanSnapshot> rows;
    for (int i = 0; i < count; ++i) {
        const std::string project = root + "/app" + std::to_string(i);
        testing::writeFile(project + "/package.json", "{}");
        // Rows come out grouped by project, in rising order. With one artifact name, row i belongs
        // to app i, which is what the tests that pick a row by its index count on.
        for (const auto& name : artifactNames) {
            // One package per artifact, so a row that passes gives exactly one entry and the
            // expected totals can be counted in rows.
            testing::writeFile(project + "/" + name + "/pkg/index.js", "js");
            ProjectArtifact artifact(project + "/" + name, project, project);
            rows.push_back(row(LinuxProjectCatalog::rule(artifact, std::nullopt), {artifact.path}));
        }
    }
    return rows;
}

// Allows each row under its own rule, unselected rows included, so no row is refused for a changed
// rule.
std::vector<FileScanRule> rulesOf(const std::vector<FileScanSnapshot>& rows) {
    std::vector<FileScanRule> rules;
    for (const auto& r : rows) {
        rules.push_back(r.rule());
    }
    return rules;
}

// A home of thousands of projects costs one look at the processes per plan,
// and a development process in one project still keeps exactly its rows.
TEST(LinuxCleanupPlanning, ProjectRowsShareOneProcessSnapshot) {
    TempHome home;
    const std::vector<FileScanSnapshot> rows = projectRows(home, 2000);
    // The eighth project, app7; its one row is the only one that may be refused.
    const std::string busy = rows[7].rule().projectArtifact->projectPath;
    const std::string node = testing::copyOfSleep(home.root() + "/bin", "node");
    // Development processes of the machine itself are kept out of sight, so the copy started here
    // is the only one the plan can find.
    testing::inPrivateProcessTable([&] {
        // The working folder is what ties the process to a project; its command line holds no
        // project path.
        testing::BackgroundProcess build(node, {"30"}, {.workingFolder = busy});
        ASSERT_TRUE(build.waitForName("node"));
        int listings = 0;
        // Counts the call and then takes a true listing, so the refusal below rests on the process
        // that is actually running.
        auto counted = [&listings] {
            ++listings;
            return LinuxDevelopmentActivity::inspectProcesses();
        };
        std::mutex counting;
        std::set<std::size_t> planned;
        LinuxCleanup::PlanOptions options{.processes = counted,
                                          .progress = [&](std::size_t done, std::size_t total) {
                                              // Progress may be reported from several threads at
                                              // once, and the set needs protection from that.
                                              std::lock_guard lock(counting);
                                              EXPECT_EQ(total, 2000u);
                                              planned.insert(done);
                                          }};
        auto plan = LinuxCleanup::plan(rows, rulesOf(rows), home.home(), {}, options);
        EXPECT_EQ(listings, 1);
        // Every row counted once, up to all of them.
        ASSERT_EQ(planned.size(), 2000u);
        // 2000 different whole numbers from 1 to 2000 leave no gap. The order of the reports is
        // not checked, since rows may finish in any order.
        EXPECT_EQ(*planned.begin(), 1u);
        EXPECT_EQ(*planned.rbegin(), 2000u);
        // 2000 rows with one package each, less the row of the busy project.
        EXPECT_EQ(plan.entries.size(), 1999u);
        EXPECT_EQ(
            plan.skippedPaths,
            std::vector<std::string>{busy + "/node_modules: Development process node is running in "
                                            "this project."});
        // Makes sure that nothing in the busy project was planned through some other row.
        for (const auto& entry : plan.entries) {
            EXPECT_FALSE(paths::isInsideOrEqual(entry.url, busy)) << entry.url;
        }
    });
}

// Git lists each repository's tracked files once, whatever the number of
// artifact rows of its project; a project without a repository runs no Git.
TEST(LinuxCleanupPlanning, GitRunsOncePerProjectOfThePlan) {
    TempHome home;
    const std::vector<FileScanSnapshot> rows =
        projectRows(home, 4, {"node_modules", ".next", "dist"});
    // app3 gets no .git folder. An empty one is enough for the others, because the git that
    // answers is the fake one below.
    for (int i = 0; i < 3; ++i) {
        home.mkdirs("Projects/app" + std::to_string(i) + "/.git");
    }
    const std::string log = home.root() + "/git.log";
    // The fake git appends its fourth argument, the project's folder, to the log. For app1 it also
    // prints one path ended by a null byte, as ls-files does with -z; for the others it prints
    // nothing, which means no tracked files.
    testing::FakeToolFolder tools(home.root() + "/tools");
    // Lists one tracked file of app1's dist folder.
    tools.add("git", "echo \"$4\" >> '" + log +
                         "'\ncase \"$4\" in */app1) printf 'dist/keep.txt\\0';; esac\n");
    auto plan = LinuxCleanup::plan(rows, rulesOf(rows), home.home(), {});
    std::vector<std::string> runs;
    std::istringstream lines(testing::readFile(log));
    for (std::string line; std::getline(lines, line);) {
        runs.push_back(paths::lastComponent(line));
    }
    // The order in which the projects reach Git is left open, so the runs are sorted before
    // comparing.
    std::sort(runs.begin(), runs.end());
    // Nine rows belong to a project with a repository, three for each, but there are only three
    // runs; app3 does not appear.
    EXPECT_EQ(runs, (std::vector<std::string>{"app0", "app1", "app2"}));
    // Four projects with three artifacts give twelve rows of one package each, and app1/dist is
    // refused, which leaves eleven.
    EXPECT_EQ(plan.entries.size(), 11u);
    const std::string root = paths::resolveExistingPrefix(home.path("Projects"));
    // The tracked file does not exist on disk; being listed by Git is enough to refuse the whole
    // artifact, pkg included.
    EXPECT_EQ(plan.skippedPaths,
              std::vector<std::string>{root + "/app1/dist: Contains Git-tracked files; protected "
                                              "from cleanup."});
}

// Rows planned by separate calls join as one plan of them all: an item
// reached through two rows goes with the first, an entry inside another
// is left to it, and a project row its check refuses keeps its refusal
// alone.
TEST(LinuxCleanupPlanning, RowsPlannedApartJoinAsOnePlanOfThemAll) {
    TempHome home;
    home.write(".cache/shared/inner/x", "x");
    home.write(".cache/shared/other", "o");
    home.write(".cache/solo/a", "a");
    const auto outer = cacheRule("test.outer", {"~/.cache/shared"}, "Outer");
    const auto again = cacheRule("test.again", {"~/.cache/shared"}, "Again");
    const auto inner = cacheRule("test.inner", {"~/.cache/shared/inner"}, "Inner");
    const auto solo = cacheRule("test.solo", {"~/.cache/solo"}, "Solo");
    // Shares its location with solo and stays unselected, so it must not claim solo/a although it
    // comes earlier in the rows.
    const auto off = cacheRule("test.off", {"~/.cache/solo"}, "Off");
    std::vector<FileScanSnapshot> rows = {row(inner), row(outer), row(off).selecting(false),
                                          row(again), row(solo)};
    // These rows take the places 5 to 7, after the five cache rows, so rows[6] below is the
    // project app1.
    for (const auto& project : projectRows(home, 3)) {
        rows.push_back(project);
    }
    const std::vector<FileScanRule> rules = rulesOf(rows);
    // A development process in the second project refuses its row.
    const std::string busy = rows[6].rule().projectArtifact->projectPath;
    // A fixed answer instead of a true listing, so that the joint plan and the separate ones all
    // see the same processes.
    const LinuxCleanup::PlanOptions options{.processes = [busy] {
        LinuxDevelopmentActivity::ProcessInspection inspection;
        inspection.rows = {{"node", busy}};
        return inspection;
    }};
    // The reference: one call over all rows, which settles the overlaps itself. Everything below
    // has to arrive at this same plan.
    const LinuxCleanupPlan whole = LinuxCleanup::plan(rows, rules, home.home(), {}, options);
    EXPECT_EQ(urls(whole).size(), 5u);  // shared/inner, shared/other, solo/a, two packages
    EXPECT_EQ(
        whole.skippedPaths,
        std::vector<std::string>{busy + "/node_modules: Development process node is running in "
                                        "this project."});

    // Gives one plan per row at the row's own index. Overlaps between rows are not settled yet, so
    // the part of inner still holds inner/x.
    const std::vector<LinuxCleanupPlan> together =
        LinuxCleanup::planRows(rows, rules, home.home(), {}, options);
    ASSERT_EQ(together.size(), rows.size());
    EXPECT_EQ(together[2], LinuxCleanupPlan{});  // not selected
    // Each row on its own, the last first.
    std::vector<LinuxCleanupPlan> apart(rows.size());
    // The index is unsigned, so it is tested before it is lowered; the loop runs from the last row
    // down to 0 without wrapping around. Going backwards shows that no part depends on an earlier
    // row having been planned.
    for (std::size_t i = rows.size(); i-- > 0;) {
        apart[i] = LinuxCleanup::planRows({rows[i]}, rules, home.home(), {}, options).at(0);
        EXPECT_EQ(apart[i], together[i]) << rows[i].id();
    }
    std::vector<const LinuxCleanupPlan*> parts;
    LinuxCleanupPlan joined;
    for (const auto& part : apart) {
        // Pointers into apart, in row order. The order decides which row keeps a shared item, and
        // apart must not grow while they are in use.
        parts.push_back(&part);
        joined.skippedPaths.insert(joined.skippedPaths.end(), part.skippedPaths.begin(),
                                   part.skippedPaths.end());
    }
    // Returns pairs of part index and entry index for the entries that survive. The parts hold
    // eight entries: one of inner, two each of outer and again, one of solo and two of projects.
    // Dropping inner/x and both of again leaves the five of the whole plan.
    for (const auto& [part, entry] : LinuxCleanup::joinedEntries(parts)) {
        joined.entries.push_back(apart[part].entries[entry]);
    }
    // A plan holds them in path order.
    std::stable_sort(joined.entries.begin(), joined.entries.end(),
                     [](const auto& a, const auto& b) { return a.url < b.url; });
    // Compares the refusal lines as well, which were joined above in row order.
    EXPECT_EQ(joined, whole);
}

// The home's credential folders are resolved once for a plan, however many
// items it tests, and still refuse what leads into one.
TEST(LinuxCleanupPlanning, APlanResolvesTheCredentialFoldersOnce) {
    TempHome home;
    for (int i = 0; i < 6000; ++i) {
        home.write(".cache/many/item" + std::to_string(i), "x");
    }
    home.write(".ssh/id_ed25519", "key");
    home.symlink(home.path(".ssh"), ".cache/many/keys");
    const auto rule = cacheRule("test.many", {"~/.cache/many"});
    // Atomic, because items may be tested on several threads and a second resolution could come
    // from any of them.
    std::atomic<int> resolved{0};
    // Counts and then resolves as usual, so the refusal of the link into .ssh still depends on
    // true folders.
    const LinuxCleanup::PlanOptions options{.credentialFolders = [&resolved](const std::string& h) {
        ++resolved;
        return CredentialProtection::resolveFolders(h);
    }};
    const auto plan = LinuxCleanup::plan({row(rule)}, {rule}, home.home(), {}, options);
    EXPECT_EQ(resolved, 1);
    // All the plain files and not the link, which is the one item that leads into a credential
    // folder.
    EXPECT_EQ(plan.entries.size(), 6000u);
    EXPECT_EQ(plan.skippedPaths, std::vector<std::string>{"Protected or changed cache item: " +
                                                          home.path(".cache/many/keys")});
}

// Each item a plan takes is walked once, and that walk gives its entry's
// bytes and fingerprint; a folder holding something unsafe is walked once
// before its children are taken one by one, and a link is never walked.
TEST(LinuxCleanupPlanning, EachItemIsWalkedOnce) {
    TempHome home;
    home.write(".cache/app/a-folder/deep/x", std::string(5000, 'x'));
    home.write(".cache/app/b-file", "contents");
    home.write(".cache/app/mixed/auth.json", "{}");
    home.write(".cache/app/mixed/blob/1", "1");
    home.write(".cache/app/mixed/blob2", "2");
    home.symlink(home.path(".cache/app/b-file"), ".cache/app/link");
    std::mutex counting;
    // A multiset keeps repeats, so a second walk of the same path would show as an extra element.
    std::multiset<std::string> walked;
    const LinuxCleanup::PlanOptions options{.surveyItem = [&](const std::string& path) {
        {
            // Locked for the insertion only; the walk itself runs outside the block, so walks can
            // overlap.
            std::lock_guard lock(counting);
            walked.insert(path);
        }
        LinuxCleanup::ItemSurvey survey = LinuxCleanup::surveyItem(path);
        // Marks what this walk returns. An entry whose size came from a second measurement would
        // lack the extra 1000, and one fingerprinted separately would lack ":walked".
        survey.sizeBytes += 1000;
        if (survey.identity) {
            *survey.identity += ":walked";
        }
        return survey;
    }};
    const auto rule = cacheRule("test.cache", {"~/.cache/app"});
    const auto plan = LinuxCleanup::plan({row(rule)}, {rule}, home.home(), {}, options);
    const std::string app = home.path(".cache/app");
    // mixed is walked once, found unsuitable as a whole, and then its two blobs are walked.
    // auth.json is refused without a walk of its own.
    EXPECT_EQ(walked,
              (std::multiset<std::string>{app + "/a-folder", app + "/b-file", app + "/mixed",
                                          app + "/mixed/blob", app + "/mixed/blob2"}));
    ASSERT_EQ(urls(plan),
              (std::vector<std::string>{app + "/a-folder", app + "/b-file", app + "/link",
                                        app + "/mixed/blob", app + "/mixed/blob2"}));
    for (const auto& entry : plan.entries) {
        if (entry.isSymbolicLink) {
            EXPECT_EQ(entry.sizeBytes, 0);
            // No ":walked" here: a link's fingerprint is taken directly, without the survey hook.
            EXPECT_EQ(entry.fileIdentity, LinuxCleanup::itemIdentity(entry.url));
        } else {
            // The size has to be the true one plus exactly one mark of 1000.
            EXPECT_EQ(entry.sizeBytes, DiskUsageCalculator::size(entry.url) + 1000) << entry.url;
            EXPECT_EQ(entry.fileIdentity, *LinuxCleanup::itemIdentity(entry.url) + ":walked")
                << entry.url;
        }
    }
}

// A plan resolves the folder holding a listing's children once for all of
// them, and each link among them once, its credential test included; what
// is no link resolves as its folder does, then its name. Its answers are
// those of a plan that resolves everything anew.
TEST(LinuxCleanupPlanning, EachLinkAndEachListedFolderIsResolvedOnce) {
    TempHome home;
    home.write(".cache/app/a-folder/deep/x", "x");
    home.write(".cache/app/b-file", "contents");
    home.write(".cache/app/c-file", "contents");
    home.write(".cache/app/mixed/auth.json", "{}");
    home.write(".cache/app/mixed/blob/1", "1");
    home.write(".cache/app/mixed/blob2", "2");
    home.write(".ssh/id_ed25519", "key");
    // Three links for three outcomes: this one is planned, keys leads to a credential folder and
    // is refused, and mixed/key leads to a file inside that folder and is refused while mixed is
    // taken child by child.
    home.symlink(home.path(".cache/app/b-file"), ".cache/app/link");
    home.symlink(home.path(".ssh"), ".cache/app/keys");
    home.symlink(home.path(".ssh/id_ed25519"), ".cache/app/mixed/key");
    std::mutex counting;
    std::multiset<std::string> resolved;
    const LinuxCleanup::PlanOptions options{.resolvePath = [&](const std::string& path) {
        {
            std::lock_guard lock(counting);
            resolved.insert(path);
        }
        return paths::realPath(path);
    }};
    const auto rule = cacheRule("test.cache", {"~/.cache/app"});
    const auto plan = LinuxCleanup::plan({row(rule)}, {rule}, home.home(), {}, options);
    const std::string app = home.path(".cache/app");
    // Plain items such as b-file do not appear: their path is the resolved app folder plus their
    // own name. Each link appears once although it is also tested against the credential folders.
    EXPECT_EQ(resolved,
              (std::multiset<std::string>{app,  // the holder of its children
                                          app + "/keys", app + "/link",
                                          app + "/mixed",  // the holder of its children
                                          app + "/mixed/key"}));

    // The same plan without the hook, to show that recording the resolutions changes no answer.
    const auto anew = LinuxCleanup::plan({row(rule)}, {rule}, home.home(), {});
    EXPECT_EQ(urls(plan), urls(anew));
    // Stops the test if the counts differ, because the loop below reads both lists by the same
    // index.
    ASSERT_EQ(plan.entries.size(), anew.entries.size());
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const auto& a = plan.entries[i];
        const auto& b = anew.entries[i];
        EXPECT_EQ(std::tie(a.canonicalPath, a.canonicalParentPath, a.itemID, a.parentID,
                           a.fileIdentity, a.isSymbolicLink),
                  std::tie(b.canonicalPath, b.canonicalParentPath, b.itemID, b.parentID,
                           b.fileIdentity, b.isSymbolicLink))
            << a.url;
    }
    for (const auto& entry : plan.entries) {
        if (!entry.isSymbolicLink) {
            // Checks the shortcut of resolved folder plus name against a full resolution of each
            // item. Links are left out, as their canonicalPath is their own path and not their
            // target's.
            EXPECT_EQ(entry.canonicalPath, paths::realPath(entry.url));
        }
    }
    EXPECT_EQ(plan.skippedPaths, anew.skippedPaths);
    // The order was compared with the other plan just above, so a set is enough for the contents.
    EXPECT_EQ(std::set<std::string>(plan.skippedPaths.begin(), plan.skippedPaths.end()),
              (std::set<std::string>{"Protected or changed cache item: " + app + "/keys",
                                     "Protected or changed cache item: " + app + "/mixed/auth.json",
                                     "Protected or changed cache item: " + app + "/mixed/key"}));
}

// Two plans of one moment (an estimate's plan of the selection and its Quick
// Clean plan), at once or one after the other, plan a row they allow alike
// once, and each gets the parts a plan of its own would: a row one of them
// allows under another rule, or a project row under other project roots,
// is planned by each.
TEST(LinuxCleanupPlanning, PlansOfOneMomentPlanARowTheyAllowAlikeOnce) {
    TempHome home;
    home.write(".cache/shared/a/x", "x");
    home.write(".cache/shared/b", "b");
    home.write(".cache/renamed/a", "a");
    // Outside the home, so the project row can pass only in a call that names this folder as a
    // project root.
    const std::string projects = home.root() + "/projects";
    testing::writeFile(projects + "/app/package.json", "{}");
    testing::writeFile(projects + "/app/node_modules/left-pad/index.js", "js");
    const auto artifact = LinuxProjectArtifactSafety::artifact(projects + "/app/node_modules");
    ASSERT_TRUE(artifact);
    const FileScanRule project = LinuxProjectCatalog::rule(*artifact, std::nullopt);
    const auto shared = cacheRule("test.shared", {"~/.cache/shared"}, "Shared");
    const auto renamed = cacheRule("test.renamed", {"~/.cache/renamed"}, "Renamed");
    // Differs from renamed in its name alone, which is already enough for the row not to be shared
    // between the two calls.
    const auto renamedAgain = cacheRule("test.renamed", {"~/.cache/renamed"}, "Renamed again");
    const std::vector<FileScanSnapshot> rows = {row(shared), row(renamed),
                                                row(project, {artifact->path})};
    struct Call {
        std::vector<FileScanRule> rules;
        std::vector<std::string> projectRoots;
    };
    // Both calls get the same rows. They agree on shared, differ in the rule for renamed, and only
    // the first knows the project root.
    const std::vector<Call> calls = {{{shared, renamed, project}, {projects}},
                                     {{shared, renamedAgain, project}, {}}};
    std::mutex counting;
    std::multiset<std::string> listed;
    LinuxCleanup::PlanOptions options{
        .processes = [] { return LinuxDevelopmentActivity::ProcessInspection{}; },
        .listFolder =
            [&](const std::string& folder) {
                std::lock_guard lock(counting);
                listed.insert(folder);
                return paths::listFolder(folder);
            }};
    // What each call gives without sharing; the shared runs below have to match these parts
    // exactly.
    std::vector<std::vector<LinuxCleanupPlan>> alone;
    for (const auto& call : calls) {
        alone.push_back(
            LinuxCleanup::planRows(rows, call.rules, home.home(), call.projectRoots, options));
    }
    // Confirms that the two calls really answer differently for the project row. If they agreed,
    // handing one's part to the other would go unnoticed.
    ASSERT_FALSE(alone[0][2].entries.empty());
    ASSERT_TRUE(alone[1][2].entries.empty());
    for (const bool atOnce : {true, false}) {
        // Drops the listings recorded by the calls above or by the previous round.
        listed.clear();
        // Made anew for each round and told how many plans will use it, so the second round cannot
        // draw on results of the first.
        options.shared = std::make_shared<LinuxCleanup::SharedPlanning>(calls.size());
        std::vector<std::vector<LinuxCleanupPlan>> parts(calls.size());
        auto planCall = [&](std::size_t i) {
            // Each call writes only its own element of a vector that is already full size, so the
            // two threads need no lock here.
            parts[i] = LinuxCleanup::planRows(rows, calls[i].rules, home.home(),
                                              calls[i].projectRoots, options);
        };
        if (atOnce) {
            std::thread other(planCall, 1);
            planCall(0);
            // The other thread has to end before parts and listed are read.
            other.join();
        } else {
            planCall(0);
            planCall(1);
        }
        EXPECT_EQ(parts, alone) << atOnce;
        // shared is listed once for both calls, renamed once by each. The artifact appears once
        // because the second call, lacking the project root, refuses that row before listing it.
        EXPECT_EQ(listed, (std::multiset<std::string>{home.path(".cache/shared"),
                                                      home.path(".cache/renamed"),
                                                      home.path(".cache/renamed"), artifact->path}))
            << atOnce;
    }
}

TEST(LinuxCleanupPlanning, ProjectArtifactsInsideAConfiguredRoot) {
    TempHome home;
    std::string root = home.root() + "/projects";
    testing::writeFile(root + "/app/package.json", "{}");
    testing::writeFile(root + "/app/node_modules/left-pad/index.js", "js");
    // A hidden child of the artifact, expected to become an entry like the package beside it.
    testing::writeFile(root + "/app/node_modules/.bin/tool", "sh");
    auto artifact = LinuxProjectArtifactSafety::artifact(root + "/app/node_modules");
    ASSERT_TRUE(artifact);
    FileScanRule rule = LinuxProjectCatalog::rule(*artifact, std::nullopt);
    // The project lies outside the home; passing its root as the last argument is what makes the
    // location acceptable.
    auto plan = LinuxCleanup::plan({row(rule, {artifact->path})}, {rule}, home.home(), {root});
    // The children of node_modules become the entries, not the folder itself.
    EXPECT_EQ(urls(plan), (std::vector<std::string>{root + "/app/node_modules/.bin",
                                                    root + "/app/node_modules/left-pad"}));
    // The index is evaluated only when the check fails, and then the list has at least one line.
    EXPECT_TRUE(plan.skippedPaths.empty()) << plan.skippedPaths[0];

    // Without the configured root, or under a rule that is no project rule.
    EXPECT_TRUE(
        LinuxCleanup::plan({row(rule, {artifact->path})}, {rule}, home.home(), {}).entries.empty());
    // Names the same folder as a plain pattern. The project root is passed again, but without an
    // artifact in the rule it does not open a location outside the home.
    auto plain = cacheRule("test.cache", {artifact->path});
    auto refused = LinuxCleanup::plan({row(plain)}, {plain}, home.home(), {root});
    EXPECT_TRUE(refused.entries.empty());
    EXPECT_EQ(refused.skippedPaths,
              std::vector<std::string>{"Cache location changed, is protected, or is unavailable: " +
                                       artifact->path});
}

}  // namespace
}  // namespace quorvel
