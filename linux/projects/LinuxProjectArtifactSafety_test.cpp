/*
 * Checks that running development processes and Git-tracked files keep a project artifact from
 * being cleaned. Snapshots are either filled in by hand, which pins the order of the reasons, or
 * taken by Activity::current, and then go to Safety::reasonToSkip. Process scans read a fake
 * process folder, run as another user or run in a private process table, so that whatever else
 * runs on the machine cannot change the answer. The Git root cache is shared by the whole test
 * program, so the test that depends on it clears it first.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "linux/projects/LinuxProjectArtifactSafety.hpp"
#include "platform/rt/TaskContext.hpp"
#include "tests/support/BackgroundProcess.hpp"
#include "tests/support/FakeProcessTable.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/ProjectTree.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::BackgroundOptions;
using testing::BackgroundProcess;
using testing::ProjectTree;
using testing::TempHome;
using Activity = LinuxDevelopmentActivity;
using Safety = LinuxProjectArtifactSafety;

// These are the exact texts shown to the user. kRunning follows "Development process " and the
// process name, so a cargo gives "Development process cargo is running in this project."
const std::string kRunning = " is running in this project.";
const std::string kTracked = "Contains Git-tracked files; protected from cleanup.";
const std::string kGitUnchecked = "Git-tracked files could not be checked.";

// ASSERT_TRUE needs a function returning void and leaves only this helper. After a failed git
// command the calling test is marked as failed but still runs on.
void git(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-C", folder};
    all.insert(all.end(), args.begin(), args.end());
    auto run = testing::runProgram("git", all);
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
}

// Fills a fake process folder with one entry for each way to be left out; the two live tools of
// this user, 100 and 106, must be the whole result.
TEST(LinuxDevelopmentActivity, InspectsTheUsersDevelopmentProcesses) {
    TempHome home;
    testing::FakeProcessTable proc(home);
    unsigned me = ::getuid();
    proc.add("100", me, "cargo", "/work/app");
    proc.add("101", me + 1, "node", "/work/app");       // another user
    proc.add("102", me, "bash", "/work/app");           // not a development tool
    proc.add("103", me, "python3", std::nullopt, 'Z');  // ended: it runs nothing
    // Tearing down: the working folder is already released while the state
    // still reads running.
    proc.add("108", me, "cc", std::nullopt, 'R', 0x400044);
    home.write("proc/104/comm", "node\n");           // no status: skipped
    home.write("proc/105/status", "Name:\tnode\n");  // no Uid line: skipped
    home.write("proc/105/comm", "node\n");
    // An entry whose name is not a process number, as the real folder has too.
    home.mkdirs("proc/self");
    proc.add("106", me, "clang++", "/work/lib");

    auto seen = Activity::inspectProcesses(proc.root);
    EXPECT_FALSE(seen.failed);
    // 103 and 108 have no working folder either, yet must not raise this flag: it refuses every
    // artifact, so a process on its way out would block all cleaning.
    EXPECT_FALSE(seen.unreadable);
    ASSERT_EQ(seen.rows.size(), 2u);
    // A set, because the order of the rows is not part of what is checked. The size check before
    // it keeps the two index reads in range.
    std::set<std::string> names{seen.rows[0].name, seen.rows[1].name};
    EXPECT_EQ(names, (std::set<std::string>{"cargo", "clang++"}));

    // A live development process whose working folder cannot be read.
    proc.add("107", me, "node", std::nullopt, 'R');
    EXPECT_TRUE(Activity::inspectProcesses(proc.root).unreadable);
    // A process folder that does not exist is a failed check, which must stay distinct from a list
    // with no development process in it.
    EXPECT_TRUE(Activity::inspectProcesses(home.path("no-proc")).failed);
    // Pins the length of the tool list, so adding or dropping a tool has to be repeated here.
    EXPECT_EQ(Activity::tools().size(), 34u);
}

TEST(LinuxDevelopmentActivity, ProcessWithAnUnreadableWorkingFolderRefusesEverything) {
    // Run as another user than the other tests, so no parallel test meets the
    // process this one makes.
    if (!testing::runningAsRoot()) {
        GTEST_SKIP() << "needs root to keep this process away from the other tests";
    }
    TempHome home;
    ProjectTree tree(home);
    ProjectArtifact modules(tree.alphaModules(), tree.alpha, tree.alpha);
    // The lambda returns its finding as text, which comes back in outcome.output; the expectations
    // follow outside it.
    auto outcome = testing::runUnprivileged([&] {
        // A process that cannot be dumped hides its working folder even from
        // its own user.
        pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_NAME, "python3");
            ::prctl(PR_SET_DUMPABLE, 0);
            // pause returns after a handled signal, so the loop keeps the forked child from ever
            // running on into the test's own code.
            for (;;) {
                ::pause();
            }
        }
        std::string comm = "/proc/" + std::to_string(child) + "/comm";
        // The child takes its new name only after the fork. Up to 500 polls of 10 ms wait for it,
        // about 5 seconds; the file ends the name with a newline.
        for (int i = 0; i < 500 && testing::readFile(comm) != "python3\n"; ++i) {
            ::usleep(10000);
        }
        // The snapshot must be taken while the child lives, so the text is kept before the kill,
        // and waitpid then reaps the child. "no reason" makes a missing refusal readable in the
        // failure message.
        std::string reason =
            Safety::reasonToSkip(modules, Activity::current({modules})).value_or("no reason");
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return reason;
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "An active development process could not be inspected.");
}

// Each snapshot carries one finding more than the reason expected from it where two could compete,
// which shows which one is reported first.
TEST(LinuxProjectArtifactSafety, ReasonsComeInTheirOrder) {
    // Three nested scopes matter below: the project /p/mono/apps/web, its root /p/mono/apps and,
    // in some cases, the repository /p/mono.
    ProjectArtifact artifact("/p/mono/apps/web/node_modules", "/p/mono/apps/web", "/p/mono/apps");
    struct Case {
        const char* what;
        Activity activity;
        std::optional<std::string> reason;
    };
    Activity none;
    Activity failed;
    failed.processCheckFailed = true;
    // Both flags are set, so the expected text proves that a failed process list is reported
    // before an unreadable working folder.
    failed.unreadableDevelopmentCwd = true;
    Activity unreadable;
    unreadable.unreadableDevelopmentCwd = true;
    // This cargo would block the artifact by itself; the unreadable process has to win over it.
    unreadable.processes = {{"cargo", "/p/mono/apps"}};
    Activity inRoot;
    // The first process lies outside the root and must be passed over. The second runs in a
    // neighbouring project, apps/api, and still blocks, because the scope is the project root and
    // not just the project.
    inRoot.processes = {{"bash-like", "/elsewhere"}, {"node", "/p/mono/apps/api"}};
    Activity inRepository;
    // /p/mono/docs is outside the project root but inside the repository, so it counts only
    // through gitRoots. The folder is tracked as well, which shows that a running process is
    // reported before tracked files.
    inRepository.processes = {{"python3", "/p/mono/docs"}};
    inRepository.gitRoots = {{"/p/mono/apps/web", "/p/mono"}};
    inRepository.gitTrackedNames = {{"/p/mono/apps/web", {"node_modules"}}};
    Activity sibling;
    // "/p/mono/apps-old" begins with the characters of "/p/mono/apps" without lying inside it, so
    // a plain text prefix comparison would fail here.
    sibling.processes = {{"node", "/p/mono/apps-old"}, {"node", "/p/mono/apps-old/web"}};
    Activity repositoryOnly = inRepository;
    repositoryOnly.gitRoots.clear();  // no repository above: no Git check, no wider scope
    // With the process gone, the tracked node_modules is the one finding left.
    Activity tracked = inRepository;
    tracked.processes.clear();
    Activity untracked = tracked;
    // Another tracked name in the same project does not protect node_modules.
    untracked.gitTrackedNames = {{"/p/mono/apps/web", {"build"}}};
    Activity gitFailed = untracked;
    // The listed names alone would allow cleaning, as in the case before; the failed Git check
    // must override them.
    gitFailed.gitFailed = {"/p/mono/apps/web"};

    Case cases[] = {
        {"nothing", none, std::nullopt},
        {"list failed", failed, "Running build processes could not be checked."},
        {"unreadable", unreadable, "An active development process could not be inspected."},
        {"in root", inRoot, "Development process node" + kRunning},
        {"in repository", inRepository, "Development process python3" + kRunning},
        {"sibling prefix", sibling, std::nullopt},
        {"no repository", repositoryOnly, std::nullopt},
        {"tracked", tracked, kTracked},
        {"untracked", untracked, std::nullopt},
        {"git failed", gitFailed, kGitUnchecked},
    };
    // The checks need a recognisable folder first.
    TempHome home;
    std::string web = home.mkdirs("p/mono/apps/web");
    home.write("p/mono/apps/web/package.json", "{}");
    home.mkdirs("p/mono/apps/web/node_modules");
    // Moves the table's paths below the temporary home: "/p/mono/docs" becomes the home followed
    // by "/p/mono/docs", while "/elsewhere" stays as it is and so remains outside the project.
    auto rebase = [&](std::string path) {
        return path.rfind("/p/", 0) == 0 ? home.home() + path : path;
    };
    ProjectArtifact real(rebase(artifact.path), rebase(artifact.projectPath),
                         rebase(artifact.projectRootPath));
    for (auto& c : cases) {
        Activity a = c.activity;
        for (auto& p : a.processes) {
            p.cwd = rebase(p.cwd);
        }
        // Map and set keys cannot be changed in place, so the three containers keyed by project
        // are built anew.
        std::map<std::string, std::string> roots;
        for (auto& [k, v] : a.gitRoots) {
            roots[rebase(k)] = rebase(v);
        }
        a.gitRoots = roots;
        std::map<std::string, std::set<std::string>> names;
        for (auto& [k, v] : a.gitTrackedNames) {
            names[rebase(k)] = v;
        }
        a.gitTrackedNames = names;
        std::set<std::string> failedProjects;
        for (auto& k : a.gitFailed) {
            failedProjects.insert(rebase(k));
        }
        a.gitFailed = failedProjects;
        EXPECT_EQ(Safety::reasonToSkip(real, a), c.reason) << c.what;
    }
    // A folder that is no longer an artifact is refused before anything else.
    std::filesystem::remove(web + "/package.json");
    // The failed snapshot has a reason of its own, so getting this text instead proves that the
    // folder is looked at before the snapshot.
    EXPECT_EQ(Safety::reasonToSkip(real, failed),
              "Artifact changed or is no longer recognized. Rescan before cleaning.");
    EXPECT_FALSE(Safety::artifact(real.path));
}

TEST(LinuxProjectArtifactSafety, RunningCargoInsideTheProjectBlocksItsArtifacts) {
    // Any development process on the machine whose folder cannot be read would
    // refuse every artifact.
    testing::inPrivateProcessTable([] {
        TempHome home;
        ProjectTree tree(home);
        ProjectArtifact modules(tree.alphaModules(), tree.alpha, tree.alpha);
        ProjectArtifact target(tree.betaTarget(), tree.beta, tree.beta);
        // The name starts like beta, so a cargo running here would wrongly block beta's target if
        // paths were compared as plain text.
        std::string sibling = home.mkdirs("Projects/beta-old/src");
        // A copy of sleep named cargo gives a process with the right name that does nothing for 60
        // seconds, without needing a Rust toolchain.
        std::string cargoProgram = testing::copyOfSleep(home.path("bin"), "cargo");
        BackgroundOptions elsewhere;
        elsewhere.workingFolder = sibling;
        BackgroundProcess other(cargoProgram, {"60"}, elsewhere);
        // Until the program has been started the process does not carry this name, and a snapshot
        // taken too early would miss it.
        ASSERT_TRUE(other.waitForName("cargo"));
        EXPECT_EQ(Safety::reasonToSkip(target), std::nullopt);

        BackgroundOptions inside;
        inside.workingFolder = tree.beta + "/target/debug";
        BackgroundProcess cargo(cargoProgram, {"60"}, inside);
        ASSERT_TRUE(cargo.waitForName("cargo"));
        auto activity = Activity::current({modules, target});
        // Searches for the one entry instead of comparing the whole list, since the first cargo is
        // still running in beta-old.
        EXPECT_NE(std::find(activity.processes.begin(), activity.processes.end(),
                            Activity::Process{"cargo", tree.beta + "/target/debug"}),
                  activity.processes.end());
        EXPECT_EQ(Safety::reasonToSkip(target, activity), "Development process cargo" + kRunning);
        // The same snapshot that blocks beta leaves alpha free: the reason depends on where the
        // process runs, not on its mere presence.
        EXPECT_EQ(Safety::reasonToSkip(modules, activity), std::nullopt);
        EXPECT_EQ(Safety::reasonToSkip(target), "Development process cargo" + kRunning);
    });
}

TEST(LinuxProjectArtifactSafety, TrackedFilesProtectTheirFolderOnly) {
    // As above: the process check must find nothing to refuse.
    testing::inPrivateProcessTable([] {
        TempHome home;
        // Keeps the machine's system-wide Git configuration from influencing the result.
        home.env().set("GIT_CONFIG_NOSYSTEM", "1");
        const std::string gamma = home.mkdirs("Projects/gamma");
        home.write("Projects/gamma/package.json", "{}");
        home.write("Projects/gamma/CMakeLists.txt", "");
        home.write("Projects/gamma/build/keep.txt", "kept");
        home.write("Projects/gamma/node_modules/x/index.js", "x");
        git(gamma, {"init", "-q"});
        // Being in the index is enough to count as tracked, so no commit is made. node_modules
        // stays out of it.
        git(gamma, {"add", "package.json", "build/keep.txt"});
        // The repository asks for a file-system monitor program; the check must not
        // start it.
        std::string ran = home.path("monitor-ran");
        std::string monitor = testing::writeExecutable(home.path("monitor"), "touch '" + ran + "'");
        // Set after the add, which could otherwise start the monitor itself and leave the file
        // whose absence is checked below.
        git(gamma, {"config", "core.fsmonitor", monitor});

        ProjectArtifact build(gamma + "/build", gamma, gamma);
        ProjectArtifact modules(gamma + "/node_modules", gamma, gamma);
        auto activity = Activity::current({build, modules});
        EXPECT_EQ(activity.gitRoots.at(gamma), gamma);
        // package.json is tracked too but is not an artifact, and build/keep.txt is reported by
        // its top folder, so the set holds just "build".
        EXPECT_EQ(activity.gitTrackedNames.at(gamma), std::set<std::string>{"build"});
        EXPECT_EQ(Safety::reasonToSkip(build, activity), kTracked);
        EXPECT_EQ(Safety::reasonToSkip(modules, activity), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(ran));

        // A git that cannot list fails closed for every project with a repository.
        testing::FakeToolFolder tools(home.path("fake-bin"));
        // Comes last because the commands above need the real git.
        tools.add("git", "echo 'fatal: broken' >&2; exit 128");
        auto broken = Activity::current({build, modules});
        // Failures are kept by project folder, so two artifacts of gamma give one entry.
        // node_modules, free a moment ago, is now refused.
        EXPECT_EQ(broken.gitFailed, std::set<std::string>{gamma});
        EXPECT_EQ(Safety::reasonToSkip(modules, broken), kGitUnchecked);
    });
}

TEST(LinuxDevelopmentActivity, GitRootsAreSearchedUpwardsThroughTheCache) {
    TempHome home;
    const std::string mono = home.mkdirs("mono");
    home.mkdirs("mono/.git");
    const std::string web = home.mkdirs("mono/apps/web");
    const std::string loose = home.mkdirs("loose/app");

    // The cache outlives a single test, so answers left by an earlier one must go first.
    Activity::clearGitRootCache();
    EXPECT_EQ(Activity::gitRoot(web), mono);
    EXPECT_EQ(Activity::gitRoot(loose), std::nullopt);
    EXPECT_EQ(Activity::gitRoot("/"), std::nullopt);

    // A cached "none" answers for everything reached through it, without
    // looking at the disk again.
    const std::string below = home.mkdirs("loose/app/deep/er");
    home.mkdirs("loose/.git");
    // The search climbs from er to loose/app, whose "none" was stored above, and stops there
    // without seeing the new loose/.git. It also stores "none" for er.
    EXPECT_EQ(Activity::gitRoot(below), std::nullopt);
    // Changes the answer for deep, but a search from er/x meets er first, and the nearest stored
    // answer wins.
    Activity::rememberGitRoots({home.path("loose/app/deep")}, mono);
    EXPECT_EQ(Activity::gitRoot(home.path("loose/app/deep/er/x")), std::nullopt)
        << "er was recorded as having none";
    Activity::clearGitRootCache();
    EXPECT_EQ(Activity::gitRoot(below), home.path("loose"));

    // A new pass starts from an empty cache; nothing to protect is a pass too.
    std::string timing = home.path("timing.log");
    home.env().set("QUORVEL_SCAN_TIMING", timing);
    auto empty = Activity::current({});
    EXPECT_TRUE(empty.gitRoots.empty() && empty.gitFailed.empty() && empty.gitTrackedNames.empty());
    // rfind with position 0 tests for a prefix: the line for the empty pass must open the timing
    // file.
    EXPECT_EQ(testing::readFile(timing).rfind("git-protection projects=0 ", 0), 0u)
        << testing::readFile(timing);
}

TEST(LinuxProjectArtifactSafety, ArtifactAtRediscoversTheFolder) {
    TempHome home;
    ProjectTree tree(home);
    home.symlink(tree.alpha, "alpha-link");
    // The folder is asked for through a symbolic link, and the artifact comes back with its real
    // paths.
    EXPECT_EQ(Safety::artifact(home.path("alpha-link/node_modules")),
              ProjectArtifact(tree.alphaModules(), tree.alpha, tree.alpha));
    EXPECT_FALSE(Safety::artifact(tree.alpha + "/src"));
    EXPECT_FALSE(Safety::artifact(tree.beta + "/vendor/dep/node_modules/../node_modules/x"));

    rt::CancellationToken token;
    // Cancelled before the scope begins. The same folder was found above, so the cancellation
    // alone explains the empty answer.
    token.cancel();
    rt::TaskScope scope(token);
    EXPECT_FALSE(Safety::artifact(tree.alphaModules()));
}

}  // namespace
}  // namespace quorvel
