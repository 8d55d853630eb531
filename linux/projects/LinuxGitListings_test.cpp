/*
 * Checks how answers of git ls-files are kept, in memory and in the home's file, on two levels.
 * The first tests work on text alone: they build tables by hand, pass them through serialize and
 * parse, and edit the text in one place at a time. The later ones use a temporary home, where a
 * git that logs its calls shows which projects were asked again and which the file answered. Such
 * a run forgets what is kept, loads the file, checks the artifacts and saves, in that order, so
 * one test process stands in for several. The last test calls keep, load and save directly, and
 * writes the file itself between them as another process would.
 */
#include "linux/projects/LinuxGitListings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "linux/base/LinuxProcess.hpp"
#include "linux/projects/LinuxDevelopmentActivity.hpp"
#include "platform/Paths.hpp"
#include "platform/PrivateFiles.hpp"
#include "platform/Text.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Listings = LinuxGitListings;
using Key = Listings::Key;

// The inode is the part that tells one test index from another; the sizes and times are fixed. The
// edits further down search for these numbers in the written text (",2049,12," or ",12,4096,"), so
// changing one here means changing it there too.
LinuxGitIndex indexAt(std::uint64_t inode, std::string gitDirectory = "/work/app/.git") {
    return {std::move(gitDirectory),  2049, 11, 2049, inode, 4096, 1'700'000'000'123'456'789,
            1'700'000'001'000'000'000};
}

LinuxGitProgram programAt(std::string path, std::uint64_t inode) {
    return {std::move(path),          2049, inode, 3'000'000, 1'700'000'000'000'000'000,
            1'700'000'000'500'000'000};
}

// Different inodes let an edit reach one program's entry: ",77,3000000," occurs for this one and
// not for the other. The parse and serialize tests take both as plain values, so neither path has
// to exist on the machine.
const LinuxGitProgram systemGit = programAt("/usr/bin/git", 77);
const LinuxGitProgram brewGit = programAt("/home/linuxbrew/.linuxbrew/Cellar/git/2.45/bin/git", 78);

// Four answers that make three repository entries in the file: the two projects which the system
// git read through index 12 share one, while the other program's answer for /work/app has its own.
// Tests below count on this grouping.
Listings::Table twoRepositories() {
    Listings::Table table;
    table[{"/work/app", systemGit}] = {"/work/app", indexAt(12), {"build", "node_modules"}};
    // A project two folders below its repository's root, read through the same index.
    table[{"/work/app/packages/web", systemGit}] = {"/work/app", indexAt(12), {}};
    // Another program's answer for the same project, read through a later index.
    table[{"/work/app", brewGit}] = {"/work/app", indexAt(13), {"build"}};
    // The highest inode a file system may give, and a Git directory elsewhere.
    table[{"/srv/lib", systemGit}] = {
        "/srv/lib", indexAt(18'446'744'073'709'551'615u, "/srv/main/.git/worktrees/lib"), {}};
    return table;
}

TEST(LinuxGitListings, AFileReadsBackOnlyAsWrittenForItsHome) {
    const std::string home = "/home/ada";
    const Listings::Table table = twoRepositories();
    const auto text = Listings::serialize(table, home);
    ASSERT_TRUE(text);
    // Equality covers the numbers to the last digit. An inode of 2^64 - 1 or a time in nanoseconds
    // would come back changed if it passed through a double, which holds 53 bits exactly.
    EXPECT_EQ(Listings::parse(*text, home), table);
    EXPECT_EQ(Listings::parse(*text, "/home/bob"), std::nullopt) << "another home's file";
    // A file without answers is still a valid file: it parses to an empty table, which is not the
    // same as nothing.
    EXPECT_EQ(Listings::parse(Listings::serialize({}, home).value(), home), Listings::Table{});

    // Replaces the one place where from occurs, and fails the test if it is absent or occurs
    // twice, so a case cannot pass by breaking something other than what it names. When from is
    // absent, at + 1 wraps to 0 and the second search finds nothing either; the text then comes
    // back unedited, as replace would throw on npos.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string changed = *text;
        const auto at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        EXPECT_EQ(changed.find(from, at + 1), std::string::npos) << from;
        return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
    };
    // Names in any order, and given twice, are the same answer.
    EXPECT_EQ(Listings::parse(edited("[\"\",\"build\",\"node_modules\"]",
                                     "[\"\",\"node_modules\",\"build\",\"build\"]"),
                              home),
              table);

    // Whatever was not written here counts as no file at all.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"empty", ""},
        {"not JSON", "git listings"},
        {"cut short", text->substr(0, text->size() / 2)},
        {"the first form",
         R"({"home":"/home/ada","version":1,"repositories":[{"changed":1,"device":1,)"
         R"("directoryDevice":1,"directoryInode":1,"git":"/usr/bin/git","gitDirectory":)"
         R"("/a/.git","inode":1,"modified":1,"path":"/a","projects":[{"path":"/a",)"
         R"("tracked":[]}],"size":1}]})"},
        {"another version", edited("\"version\":2", "\"version\":3")},
        {"keys in another order", edited("{\"version\":2,\"home\":\"/home/ada\",",
                                         "{\"home\":\"/home/ada\",\"version\":2,")},
        {"a key more", edited(",\"repositories\"", ",\"extra\":[],\"repositories\"")},
        {"no repositories", edited(",\"repositories\"", ",\"repos\"")},
        {"a negative inode", edited(",2049,12,", ",2049,-12,")},
        {"an inode as text", edited(",2049,12,", ",2049,\"12\",")},
        {"a size as a fraction", edited(",12,4096,", ",12,4096.5,")},
        {"a program's size beyond its range", edited(",77,3000000,", ",77,9223372036854775808,")},
        {"a program missing a field", edited(",77,3000000,", ",3000000,")},
        {"a relative program", edited("\"/usr/bin/git\"", "\"usr/bin/git\"")},
        {"no such program", edited("[1,\"/work/app\"", "[2,\"/work/app\"")},
        {"a relative repository", edited("\"/srv/lib\"", "\"srv/lib\"")},
        {"a repository ending in a separator", edited("\"/srv/lib\"", "\"/srv/lib/\"")},
        {"a relative Git directory", edited("\"/srv/main/.git", "\"srv/main/.git")},
        {"a repository missing a field", edited(",2049,13,", ",13,")},
        {"a number for the projects", edited("[[\"\",\"build\"]]", "7")},
        {"a project without its path", edited("[[\"\",\"build\"]]", "[[]]")},
        {"a project outside its repository", edited("[\"packages/web\"]", "[\"../web\"]")},
        {"an absolute project", edited("[\"packages/web\"]", "[\"/work/app/packages/web\"]")},
        {"an empty name in a project", edited("[\"packages/web\"]", "[\"packages//web\"]")},
        {"a name no artifact folder has", edited("\"node_modules\"", "\"src\"")},
        {"a path in a name", edited("\"node_modules\"", "\"node_modules/left-pad\"")},
        {"a project given twice for one program", edited("[\"packages/web\"]", "[\"\"]")},
    };
    // Most cases differ from a good file in one detail. Turning "packages/web" into "", for
    // instance, makes that project /work/app itself, which the same program already has there.
    // Likewise 9223372036854775808 is one more than a signed 64-bit number can hold.
    for (const auto& [what, bad] : broken) {
        EXPECT_EQ(Listings::parse(bad, home), std::nullopt) << what;
    }
}

TEST(LinuxGitListings, WritesWholeRepositoriesWithinItsBoundAndOnlyUTF8) {
    const std::string home = "/home/ada";
    Listings::Table table = twoRepositories();
    // The byte 0xff occurs in no UTF-8 text. It stands once in a project's path and, in the next
    // entry, once in a program's path, because either must keep that answer out of the file
    // without costing the others.
    table[{"/work/bad\xff", systemGit}] = {"/work/bad\xff", indexAt(30), {"target"}};
    table[{"/work/app", programAt("/opt/git\xff", 79)}] = {"/work/app", indexAt(12), {}};
    const auto all = Listings::serialize(table, home);
    ASSERT_TRUE(all);
    EXPECT_TRUE(text::isValidUtf8(*all));
    auto read = Listings::parse(*all, home);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, twoRepositories()) << "a path that is not UTF-8 is asked again";

    // Too little room for every repository: those that fit go whole, with
    // every project of theirs, in the table's order.
    const auto bounded = Listings::serialize(table, home, all->size() - 50);
    // Fifty bytes less than the full text is enough to push out one repository, since an entry is
    // longer than that.
    ASSERT_TRUE(bounded);
    EXPECT_LE(bounded->size(), all->size() - 50);
    read = Listings::parse(*bounded, home);
    ASSERT_TRUE(read);
    // The entry left out is the system git's /work/app, and both its projects go with it, so two
    // of the four answers remain: /srv/lib and the other git's /work/app.
    EXPECT_EQ(read->size(), 2u);
    EXPECT_EQ(read->count({"/work/app/packages/web", systemGit}), 0u);
    // Unless the last holds a project the program used: that one goes first.
    read = Listings::parse(
        Listings::serialize(table, home, all->size() - 50, {{"/work/app/packages/web", systemGit}})
            .value(),
        home);
    ASSERT_TRUE(read);
    // Only packages/web was named as used, yet /work/app comes back too: the preference picks a
    // repository, and a repository is written with its projects together.
    EXPECT_EQ(read->count({"/work/app", systemGit}), 1u);
    EXPECT_EQ(read->count({"/work/app/packages/web", systemGit}), 1u);
    EXPECT_EQ(Listings::serialize(table, "/home/\xff"), std::nullopt);
}

TEST(LinuxGitListings, TheFileHoldsFiftyThousandRepositoriesOfAHome) {
    const std::string home = "/home/ada-lovelace";
    Listings::Table table;
    constexpr std::uint64_t kRepositories = 50'000;
    for (std::uint64_t r = 0; r < kRepositories; ++r) {
        const std::string repository =
            home + "/Projects/client-work/some-project-name-" + std::to_string(r);
        // The numbers have as many digits as real ones might, because they are written as decimal
        // text and the test is about its length. Small values would make the file look roomier
        // than it is.
        LinuxGitIndex index{
            repository + "/.git", 66305,  123'456'789 + r,           66305,
            223'456'789 + r,      48'213, 1'712'345'678'123'456'789, 1'712'345'678'223'456'789};
        table[{repository, systemGit}] = {repository, index, {}};
    }
    const auto text = Listings::serialize(table, home);
    ASSERT_TRUE(text);
    // Half the bound is 16,777,216 bytes, which leaves about 335 for each of the 50,000
    // repositories, their paths of some 60 characters included. A longer form of the file would
    // show up here before it reached the real limit.
    EXPECT_LT(text->size(), Listings::kMaxFileBytes / 2);
    const auto read = Listings::parse(*text, home);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), kRepositories);
}

// A git first on PATH while it is asked for, which notes each start and runs
// the real one.
struct CountingGit {
    std::string folder;
    std::string log;

    // The script appends its arguments as one line and then replaces itself with the real git, so
    // output and exit status are the real ones. The real path is written into the script, which
    // therefore does not search PATH and find itself.
    CountingGit(TempHome& home, const std::string& name)
        : folder(home.root() + "/" + name), log(home.root() + "/" + name + "-calls") {
        const auto real = LinuxProcess::executable("git");
        // EXPECT rather than ASSERT, as a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(real);
        testing::makeFolders(folder);
        testing::writeExecutable(folder + "/git", "echo \"$*\" >> '" + log + "'\nexec '" +
                                                      real.value_or("git") + "' \"$@\"");
    }
    // The projects git was run in since the last call.
    std::vector<std::string> projects() {
        std::vector<std::string> out;
        std::error_code missing;
        if (!std::filesystem::exists(log, missing)) {
            return out;
        }
        for (const auto& line : testing::lines(testing::readFile(log))) {
            // "-c core.fsmonitor=false -C <project> ls-files -z"
            const auto from = line.find("-C ") + 3;
            // For "-c core.fsmonitor=false -C /h/alpha ls-files -z" this yields "/h/alpha". The
            // search is case-sensitive, so "-c " is passed over, and taking the last " ls-files"
            // keeps a project path whole even if it contains those words. Logged calls must have
            // this form.
            out.push_back(line.substr(from, line.rfind(" ls-files") - from));
        }
        testing::writeFile(log, "");
        std::sort(out.begin(), out.end());  // asked several at a time
        return out;
    }
};

// The real git, never the counting one.
void git(const std::string& folder, const std::vector<std::string>& args) {
    // Looked up once and kept. The first call comes from GitHome's constructor, before aRun puts a
    // counting git first on PATH, so the repository set-up does not appear in the logs.
    static const std::string real = LinuxProcess::executable("git").value_or("git");
    std::vector<std::string> all{"-C", folder};
    all.insert(all.end(), args.begin(), args.end());
    auto run = testing::runProgram(real, all);
    // A failure ends this helper alone; the caller goes on, with the failure recorded.
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
}

// A run of a program that finds git first: what it kept is gone, its checks
// read the home's file and write back what they learnt.
LinuxDevelopmentActivity::GitProtection aRun(TempHome& home,
                                             const std::vector<ProjectArtifact>& artifacts,
                                             const CountingGit& git) {
    home.env().set("PATH", git.folder + ":/usr/bin:/bin");
    // Has to come before load, which reads a home's file once per process: without it, what a test
    // did to the file since the last run would go unnoticed.
    LinuxDevelopmentActivity::forgetTrackedListings();
    Listings::load(home.home());
    auto protection = LinuxDevelopmentActivity::gitProtection(artifacts);
    Listings::save(home.home());
    return protection;
}

// Two projects, each its own repository with node_modules.
struct GitHome {
    TempHome home;
    std::vector<ProjectArtifact> artifacts;
    std::vector<std::string> projects;

    GitHome() {
        // Keeps the machine's system-wide git configuration out of the repositories made here.
        home.env().set("GIT_CONFIG_NOSYSTEM", "1");
        for (const std::string name : {"alpha", "beta"}) {
            const std::string project = home.mkdirs("Projects/" + name);
            home.write("Projects/" + name + "/package.json", "{}");
            home.write("Projects/" + name + "/node_modules/dep/index.js", "x");
            git(project, {"init", "-q"});
            // Gives the repository an index, without which no answer could be kept, and leaves
            // node_modules untracked, so the first answers are empty sets.
            git(project, {"add", "package.json"});
            artifacts.emplace_back(project + "/node_modules", project, project);
            // Alpha before beta is also the sorted order in which CountingGit::projects returns
            // them, so the two lists can be compared as they are.
            projects.push_back(project);
        }
    }
};

TEST(LinuxGitListings, GitIsAskedAgainOnlyWhereTheFileOrTheIndexNoLongerAnswers) {
    GitHome h;
    TempHome& home = h.home;
    const auto& artifacts = h.artifacts;
    const auto& projects = h.projects;
    CountingGit counted(home, "counting-bin");
    const std::string file = Listings::filePath(home.home());
    EXPECT_TRUE(paths::isInside(file, home.root()));
    aRun(home, {}, counted);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing to keep, no file";

    EXPECT_EQ(aRun(home, artifacts, counted).tracked.size(), 2u);
    EXPECT_EQ(counted.projects(), projects);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask 07777 takes in the set-user, set-group and sticky bits as well, so the mode must be
    // exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(paths::parent(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The reference for the cases below: while the repositories and the program stay the same, a
    // rewritten file must match it byte for byte.
    const std::string written = testing::readFile(file);

    // Nothing changed: no git, and the file is left as it was.
    const auto again = aRun(home, artifacts, counted);
    EXPECT_EQ(counted.projects(), std::vector<std::string>{});
    EXPECT_EQ(again.tracked.at(projects[0]), std::set<std::string>{});
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // A save renames a new file into place while the old one still exists, so any rewrite would
    // show as another inode, even with the same contents.
    const auto unchangedInode = st.st_ino;
    aRun(home, artifacts, counted);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, unchangedInode) << "rewritten though no answer changed";

    // A file that does not answer, or that is not ours, is no file: every
    // repository is asked again, and the file is written again whole, ours.
    auto asksAll = [&](const std::string& what) {
        // Each call leaves a good file behind, which the next case can then spoil in its own way.
        aRun(home, artifacts, counted);
        EXPECT_EQ(counted.projects(), projects) << what;
        EXPECT_EQ(testing::readFile(file), written) << what;
        struct stat now {};
        // lstat looks at the name itself; stat would follow a link left in place and report the
        // regular file behind it.
        ASSERT_EQ(::lstat(file.c_str(), &now), 0) << what;
        EXPECT_TRUE(S_ISREG(now.st_mode)) << what;
        EXPECT_EQ(now.st_mode & 07777, 0600u) << what;
        EXPECT_EQ(now.st_uid, ::geteuid()) << what;
    };
    for (const std::string& bad :
         {std::string("{\"version\":2"), written.substr(1), std::string()}) {
        // Written with mode 0600, so that the contents are the reason for refusing it.
        testing::writeFile(file, bad, 0600);
        asksAll(bad);
    }
    const std::string elsewhere = home.write("elsewhere.json", written, 0600);
    testing::removeTree(file);
    ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0);
    asksAll("a link to a file of the same answers");
    // The link's target holds valid answers and has the right mode, so being a link is what rules
    // it out. The save must replace the link and not write through it, which is why the target is
    // compared too.
    EXPECT_EQ(testing::readFile(elsewhere), written);
    for (const auto& [mode, what] : {std::pair<mode_t, const char*>{0644, "readable by all"},
                                     {0620, "writable by the group"}}) {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        asksAll(what);
    }
    // Giving a file to another user takes root, so the case is left out otherwise.
    if (testing::runningAsRoot()) {
        ASSERT_EQ(::chown(file.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
        asksAll("another owner's file");
    }
    testing::removeTree(file);
    testing::makeFolders(file);
    // asksAll does not fit here: a file cannot be renamed over a folder, so this run asks git but
    // saves nothing. The folder is then removed and another run made, to have a good file again
    // for the steps below.
    aRun(home, artifacts, counted);
    EXPECT_EQ(counted.projects(), projects) << "a folder in the file's place";
    testing::removeTree(file);
    aRun(home, artifacts, counted);
    // Drops the calls of that repairing run from the log.
    counted.projects();

    // A tracked file under one project's artifact: its repository alone is asked.
    git(projects[0], {"add", "-f", "node_modules/dep/index.js"});
    const auto added = aRun(home, artifacts, counted);
    // Adding the file rewrote alpha's index, so its kept answer no longer stands, while beta's
    // index is untouched.
    EXPECT_EQ(counted.projects(), std::vector<std::string>{projects[0]});
    EXPECT_EQ(added.tracked.at(projects[0]), std::set<std::string>{"node_modules"});
    EXPECT_EQ(aRun(home, artifacts, counted).tracked.at(projects[0]),
              std::set<std::string>{"node_modules"});
    EXPECT_EQ(counted.projects(), std::vector<std::string>{});

    // A repository without an index is asked every time.
    testing::removeTree(projects[1] + "/.git/index");
    // With no index there is nothing to tie an answer to, so none is kept; the second pass shows
    // that the first left none behind. The project still gets its entry in tracked, with an empty
    // set.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(aRun(home, artifacts, counted).tracked.at(projects[1]), std::set<std::string>{});
        EXPECT_EQ(counted.projects(), std::vector<std::string>{projects[1]}) << run;
    }
}

// Parses the file directly rather than through load, so looking at it does not change what the
// process has kept. A file that does not parse fails the test and counts as empty.
Listings::Table tableInFile(const TempHome& home) {
    auto table = Listings::parse(testing::readFile(Listings::filePath(home.home())), home.home());
    EXPECT_TRUE(table);
    return table.value_or(Listings::Table{});
}

TEST(LinuxGitListings, EachGitProgramKeepsItsOwnAnswersUntilItChanges) {
    GitHome h;
    TempHome& home = h.home;
    CountingGit desktop(home, "desktop-bin");
    CountingGit timer(home, "timer-bin");
    // Programs that find different gits take turns: each asks only in its first run.
    for (int turn = 0; turn < 3; ++turn) {
        const auto expected = turn == 0 ? h.projects : std::vector<std::string>{};
        aRun(home, h.artifacts, desktop);
        EXPECT_EQ(desktop.projects(), expected) << turn;
        aRun(home, h.artifacts, timer);
        EXPECT_EQ(timer.projects(), expected) << turn;
    }
    std::set<std::string> programs;
    for (const auto& entry : tableInFile(home)) {
        programs.insert(entry.first.git.path);
    }
    EXPECT_EQ(programs, (std::set<std::string>{desktop.folder + "/git", timer.folder + "/git"}));

    // A link to one of them is that program.
    CountingGit linked(home, "linked-bin");
    testing::removeTree(linked.folder + "/git");
    ASSERT_EQ(::symlink((desktop.folder + "/git").c_str(), (linked.folder + "/git").c_str()), 0);
    aRun(home, h.artifacts, linked);
    // The link runs the desktop's script, which writes to the desktop's log; a call made through
    // the link would therefore be seen here.
    EXPECT_EQ(desktop.projects(), std::vector<std::string>{});

    // The timer's git replaced (an upgrade): another program, which asks
    // again; the old one's answers leave the file.
    const std::string script = testing::readFile(timer.folder + "/git");
    testing::removeTree(timer.folder + "/git");
    // The path and the script's text are the same as before, so the replaced file itself is what
    // must make it another program.
    testing::writeExecutable(timer.folder + "/git", script);
    aRun(home, h.artifacts, timer);
    EXPECT_EQ(timer.projects(), h.projects);
    aRun(home, h.artifacts, desktop);
    EXPECT_EQ(desktop.projects(), std::vector<std::string>{});
    const auto table = tableInFile(home);
    // Had the old timer git's answers stayed, there would be six.
    EXPECT_EQ(table.size(), 4u) << "two projects of two programs";
    // The program is described anew from the file now at that path, so the key matches the
    // replacement and not the one removed.
    EXPECT_EQ(table.count({h.projects[0], LinuxGitProgram::of(timer.folder + "/git").value()}), 1u);
}

TEST(LinuxGitListings, ASaveKeepsWhatAnotherProcessWroteMeanwhile) {
    TempHome home;
    const std::string file = Listings::filePath(home.home());
    // The two programs are never run, but they must exist as files, because a save drops the
    // answers of a program that is gone.
    const auto one =
        LinuxGitProgram::of(testing::writeExecutable(home.path("one/git"), "")).value();
    const auto two =
        LinuxGitProgram::of(testing::writeExecutable(home.path("two/git"), "")).value();
    // The inode serves as a mark: it tells which process's answer ended up in the file.
    auto listing = [](const std::string& project, std::uint64_t inode) {
        return Listings::Listing{project, indexAt(inode, project + "/.git"), {}};
    };
    // Another process's file, renamed into place as every writer does.
    auto anotherWrites = [&](const Listings::Table& table) {
        privatefiles::writeAtomically(file, Listings::serialize(table, home.home()).value());
    };

    Listings::keep("/p/a", one, listing("/p/a", 1));
    Listings::save(home.home());
    // Meanwhile another process learnt b with its own program, and read a
    // through an index this process's answer is newer than.
    Listings::Table theirs = tableInFile(home);
    theirs[{"/p/b", two}] = listing("/p/b", 2);
    // The mark 100 competes with this process's own 1 for the same key. As this process learnt its
    // answer itself, the save below must put 1 back, while /p/b is taken over as found.
    theirs[{"/p/a", one}] = listing("/p/a", 100);
    anotherWrites(theirs);
    Listings::keep("/p/c", one, listing("/p/c", 3));
    Listings::save(home.home());
    Listings::Table expected = {{{"/p/a", one}, listing("/p/a", 1)},
                                {{"/p/b", two}, listing("/p/b", 2)},
                                {{"/p/c", one}, listing("/p/c", 3)}};
    EXPECT_EQ(tableInFile(home), expected);

    // In a process that only read b, another's later answer for b stands.
    Listings::forgetAll();
    // From here the process knows /p/b from the file alone and has not used it, so the mark 20
    // written after this load must win over the 2 it holds.
    Listings::load(home.home());
    theirs = tableInFile(home);
    theirs[{"/p/b", two}] = listing("/p/b", 20);
    anotherWrites(theirs);
    // A new answer is needed for the save to write at all, since it does nothing when none
    // changed; /p/e does the same further down.
    Listings::keep("/p/d", one, listing("/p/d", 4));
    Listings::save(home.home());
    expected[{"/p/b", two}] = listing("/p/b", 20);
    expected[{"/p/d", one}] = listing("/p/d", 4);
    EXPECT_EQ(tableInFile(home), expected);

    // A program gone answers no more: its answers leave the file.
    testing::removeTree(home.path("two"));
    Listings::keep("/p/e", one, listing("/p/e", 5));
    Listings::save(home.home());
    expected.erase({"/p/b", two});
    expected[{"/p/e", one}] = listing("/p/e", 5);
    EXPECT_EQ(tableInFile(home), expected);
}

}  // namespace
}  // namespace quorvel
