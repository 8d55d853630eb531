// scripts/check and the hooks in scripts/hooks, run on a small git
// repository in a temporary folder with copies of the real scripts; and the
// private session the suite runs in.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel::testing {
namespace {

// Runs the repository's scripts as real processes and judges them by exit status and by fragments
// of their error output. SetUp builds a repository without commits; a test then lays files into it
// with source() and either runs one named check directly through check() or commits through git(),
// where the installed hooks have their say. commitPastHooks() makes history without asking the
// hooks, so that checkCommits() has faults to find. Files and commits stay in repo_ from one step
// of a test to the next, so the order of steps matters. The last test stands apart from the
// fixture and starts another test program inside the private session.
class RepositoryChecks : public ::testing::Test {
protected:
    void SetUp() override {
        repo_ = home_.mkdirs("repo");
        for (const char* script :
             {"scripts/check", "scripts/hooks/pre-commit", "scripts/hooks/commit-msg"}) {
            // The executable bit matters for the hooks: git passes over a hook file that cannot be
            // executed, and the commits meant to be refused would go through.
            writeFile(repo_ + "/" + script, readFile(sourcePath(script)), 0755);
        }
        writeFile(repo_ + "/.clang-format", readFile(sourcePath(".clang-format")));
        git({"init", "-q"});
        // A commit needs an identity, and the machine running the suite may have none configured.
        git({"config", "user.email", "dev@example.invalid"});
        git({"config", "user.name", "Dev"});
        // A relative hooks path is taken from the folder the hooks run in, the top of the work
        // tree, so this names the copies made above.
        git({"config", "core.hooksPath", "scripts/hooks"});
    }

    ProgramRun git(const std::vector<std::string>& args) {
        // The folder option must stand before the subcommand. A caller may pass a further -C with
        // an absolute path, which then takes over from this one.
        std::vector<std::string> all = {"-C", repo_};
        all.insert(all.end(), args.begin(), args.end());
        // The hooks' own git calls must see this repository, not the one the
        // test runs from.
        return runProgram("git", all,
                          {.env = {{"GIT_DIR", std::nullopt}, {"GIT_WORK_TREE", std::nullopt}}});
    }

    void source(const std::string& path, const std::string& text) {
        writeFile(repo_ + "/" + path, text);
    }

    // Checks the files as they lie in the work tree: the tests call it straight after source(),
    // with nothing staged or committed.
    ProgramRun check(const std::string& which) {
        return runProgram(repo_ + "/scripts/check", {which}, {.workingFolder = repo_});
    }

    // A commit of everything, past the hooks: as a clone without them would.
    std::string commitPastHooks(const std::string& subject) {
        git({"add", "-A"});
        // --allow-empty lets a test add commits that differ only in their message. The blank line
        // ends the subject, so the body never counts towards its length.
        git({"commit", "-q", "--allow-empty", "--no-verify", "-m", subject + "\n\nThe why."});
        // Keeps the 40 hex digits of the commit name and drops the line break after them.
        return git({"rev-parse", "HEAD"}).out.substr(0, 40);
    }

    // Runs the copy of the script that lies in the given folder, which may be a clone or no
    // checkout at all. Without a base the script gets no second argument and falls back on its
    // own.
    ProgramRun checkCommits(const std::string& folder, std::optional<std::string> base) {
        std::vector<std::string> args = {"commits"};
        if (base) {
            args.push_back(*base);
        }
        return runProgram(folder + "/scripts/check", args,
                          {.env = {{"GIT_DIR", std::nullopt},
                                   {"GIT_WORK_TREE", std::nullopt},
                                   // A tree outside any checkout stays outside.
                                   {"GIT_CEILING_DIRECTORIES", home_.root()}},
                           .workingFolder = folder});
    }

    // Also the parent of the "shallow" and "plain" folders of the commit test, which therefore lie
    // beside repo_ and not inside it.
    TempHome home_;
    std::string repo_;
};

TEST_F(RepositoryChecks, IncludeRulesKeepTheDesktopLayering) {
    struct Case {
        const char* what;
        const char* file;
        const char* include;
        bool holds;
    };
    // The verdict hangs on the including file as much as on the header: <glib.h> is refused in
    // desktop/settings/Foo.cpp but accepted in desktop/windows/Foo_test.cpp. The project headers
    // named here are never created, so an accepted case also shows that the check does not need
    // them to exist.
    const Case cases[] = {
        {"a desktop folder without a row", "desktop/x/Widget.cpp", "#include <vector>", false},
        {"a window on the GTK backend", "desktop/windows/Foo.cpp",
         "#include \"desktop/gtk/GtkBackend.hpp\"", false},
        {"a window on GLib's owners", "desktop/main/Foo.cpp", "#include \"platform/glib/GRef.hpp\"",
         false},
        {"a window on GLib", "desktop/settings/Foo.cpp", "#include <glib.h>", false},
        {"a window on another window", "desktop/main/Foo.cpp",
         "#include \"desktop/windows/LinuxMessages.hpp\"", false},
        {"a window on the view layer and the library", "desktop/windows/Foo.cpp",
         "#include \"desktop/ui/Node.hpp\"\n#include \"linux/desktop/X.hpp\"", true},
        {"a window's test comparing with GLib", "desktop/windows/Foo_test.cpp", "#include <glib.h>",
         true},
        {"the entry joining windows to GTK", "desktop/main.cpp",
         "#include <gtk/gtk.h>\n#include \"desktop/gtk/SceneTable.hpp\"\n"
         "#include \"desktop/windows/LinuxMessages.hpp\"",
         true},
        {"the scanner on the desktop program's services", "scan/Foo.cpp",
         "#include \"linux/desktop/LinuxScheduleSupport.hpp\"", false},
        {"the desktop program's services on the main window's library work",
         "linux/desktop/Foo.cpp", "#include \"linux/session/LinuxDashboardSession.hpp\"", true},
        {"a fuzz target on the tray's protocol", "fuzz/TrayFuzz.cpp",
         "#include \"tray/TrayProtocol.hpp\"", true},
        {"a fuzz target on the tray's program", "fuzz/TrayFuzz.cpp",
         "#include \"tray/TrayIndicator.hpp\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source(c.file, std::string(c.include) + "\n");
        const ProgramRun run = check("includes");
        EXPECT_EQ(run.exitedWith(0), c.holds) << run.out << run.err;
        if (!c.holds) {
            // A script that broke for some other reason would also exit with a failure; naming the
            // file shows that the rule was what refused it.
            EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
        }
        // The cases use different paths, so a refused file left behind would make the later
        // accepted cases fail too.
        removeTree(repo_ + "/" + c.file);
    }
}

TEST_F(RepositoryChecks, HooksRefuseAFaultyTreeAndALongSubject) {
    source("desktop/windows/Foo.cpp", "#include \"desktop/gtk/GtkBackend.hpp\"\n");
    git({"add", "-A"});
    ProgramRun commit = git({"commit", "-q", "-m", "Windows: a first window"});
    EXPECT_FALSE(commit.exitedWith(0)) << "pre-commit let a faulty include through";
    EXPECT_NE(commit.err.find("may not include"), std::string::npos) << commit.err;

    // Mends the include first: pre-commit runs before commit-msg, so with the fault still staged
    // the subject would never be looked at.
    source("desktop/windows/Foo.cpp", "#include \"desktop/ui/Node.hpp\"\n");
    git({"add", "-A"});
    // 73 characters, counted as characters: "é" is two bytes.
    const std::string tooLong = "Windows: é" + std::string(63, 'x');
    commit = git({"commit", "-q", "-m", tooLong});
    EXPECT_FALSE(commit.exitedWith(0)) << "commit-msg let a 73-character subject through";
    EXPECT_NE(commit.err.find("at most 72"), std::string::npos) << commit.err;

    // A subject is its whole first paragraph, as git shows it.
    commit = git({"commit", "-q", "-m",
                  "Windows: a first window\nand a second line that, with no blank line before it, "
                  "joins the subject"});
    // The first line alone has 23 characters and would pass. Joined by a space to the 71 of the
    // second, the subject has 95.
    EXPECT_FALSE(commit.exitedWith(0)) << "commit-msg let a two-line subject through";

    // One "x" fewer gives exactly 72 characters, the longest allowed, but 73 bytes: a hook
    // counting bytes would refuse it.
    commit = git({"commit", "-q", "-m", tooLong.substr(0, tooLong.size() - 1) + "\n\nThe why."});
    EXPECT_TRUE(commit.exitedWith(0)) << commit.out << commit.err;
    // The log lists every commit on the branch, so a single subject also proves that the three
    // refused attempts left nothing behind.
    EXPECT_EQ(git({"log", "--format=%s"}).out, tooLong.substr(0, tooLong.size() - 1) + "\n");
}

TEST_F(RepositoryChecks, PreCommitChecksWhatIsStaged) {
    const std::string formatted = "int one() {\n    return 1;\n}\n";
    const std::string unformatted = "int one( ) {return 1;}\n";
    source("platform/One.cpp", formatted);
    commitPastHooks("Platform: a first unit");

    // A staged unformatted line under a work tree put back as it was: the
    // commit would hold the staged line.
    source("platform/One.cpp", unformatted);
    git({"add", "platform/One.cpp"});
    source("platform/One.cpp", formatted);
    ProgramRun commit = git({"commit", "-q", "-m", "Platform: one unformatted"});
    EXPECT_FALSE(commit.exitedWith(0)) << "pre-commit let a staged unformatted line through";
    EXPECT_NE(commit.err.find("platform/One.cpp: not formatted"), std::string::npos) << commit.err;

    // The other way round: what is staged holds, whatever the work tree has.
    const std::string next = "int one() {\n    return 2;\n}\n";
    source("platform/One.cpp", next);
    // Replaces the unformatted version that the refused commit left in the index.
    git({"add", "platform/One.cpp"});
    source("platform/One.cpp", unformatted);
    commit = git({"commit", "-q", "-m", "Platform: one returns two\n\nThe why."});
    EXPECT_TRUE(commit.exitedWith(0)) << commit.out << commit.err;
    // The commit must hold the staged text, and the work tree must keep its unstaged edit: a hook
    // that formats, stashes or restores files in place would break one or the other.
    EXPECT_EQ(git({"show", "HEAD:platform/One.cpp"}).out, next);
    EXPECT_EQ(readFile(repo_ + "/platform/One.cpp"), unformatted);
}

TEST_F(RepositoryChecks, AwaitsOnlyNamedAwaitables) {
    struct Case {
        const char* what;
        const char* body;
        bool holds;
    };
    // What counts is the whole operand. std::move(task) passes because a bare name is moved, while
    // std::move(task).then(next) fails for the call that follows it; rt::yieldOnce() passes only
    // with empty parentheses. The bodies are read as text and never compiled, so they need no
    // declarations.
    const Case cases[] = {
        {"a named awaitable", "auto loading = rt::offMain(job);\nint n = co_await loading;", true},
        {"a member and a moved name", "co_await state->done;\nco_await std::move(task);", true},
        {"the one call whose awaiter holds nothing", "co_await rt::yieldOnce();", true},
        {"the declaration of an awaiter", "Awaiter operator co_await() const;", true},
        {"calls in comments and strings",
         "// co_await rt::offMain(job);\n/* co_await f(); */\nconst char* t = \"co_await f()\";",
         true},
        {"a call", "int n = co_await rt::offMain(job);", false},
        {"a call on its next line", "int n = co_await\n    load(path);", false},
        {"a template call", "co_await withContinuation<int>(start);", false},
        {"an awaiter made in place", "co_await Sleep{1s};", false},
        {"the allowed call given an argument", "co_await rt::yieldOnce(1);", false},
        {"a moved call", "co_await std::move(make());", false},
        {"a call on a moved name", "co_await std::move(task).then(next);", false},
        {"a call through a moved name", "co_await std::move(state)->next();", false},
        {"a moved name called", "co_await std::move(make)();", false},
        {"a method's result", "co_await service.fetch();", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file, so nothing of the previous one is left to remove.
        source("platform/rt/Flow.cpp", std::string("void flow() {\n") + c.body + "\n}\n");
        const ProgramRun run = check("awaits");
        EXPECT_EQ(run.exitedWith(0), c.holds) << run.out << run.err;
        if (!c.holds) {
            EXPECT_NE(run.err.find("platform/rt/Flow.cpp:"), std::string::npos) << run.err;
        }
    }
}

TEST_F(RepositoryChecks, IncludeLoopsAreRefusedWhereverTheyAre) {
    // Two units of one folder, each including the other through its source:
    // the folder rules pass, the loop does not.
    source("linux/base/Lower.hpp", "#pragma once\n");
    // No header loop exists here, since Lower.hpp includes nothing. The loop shows only when a
    // source and its header count as one unit: Lower reaches Upper through Lower.cpp, and Upper
    // reaches Lower through Upper.hpp.
    source("linux/base/Lower.cpp",
           "#include \"linux/base/Lower.hpp\"\n#include \"linux/base/Upper.hpp\"\n");
    source("linux/base/Upper.hpp", "#pragma once\n#include \"linux/base/Lower.hpp\"\n");
    source("linux/base/Upper.cpp", "#include \"Upper.hpp\"\n");
    EXPECT_TRUE(check("includes").exitedWith(0));
    ProgramRun run = check("loops");
    EXPECT_FALSE(run.exitedWith(0)) << run.out << run.err;
    EXPECT_NE(run.err.find("linux/base/Lower <-> linux/base/Upper"), std::string::npos) << run.err;

    // The same tree with the back arrow gone, and a unit including its own
    // header, holds.
    source("linux/base/Lower.cpp", "#include \"Lower.hpp\"\n");
    // Only the arrow from Upper to Lower is left. Both sources now name their own header by its
    // short form, which must not count as a loop of a unit with itself.
    run = check("loops");
    EXPECT_TRUE(run.exitedWith(0)) << run.out << run.err;
}

TEST_F(RepositoryChecks, CommitsAfterTheBaseKeepTheSubjectRule) {
    const std::string start =
        commitPastHooks("Start: a subject of the old, long kind that ran on and on");
    const std::string good = commitPastHooks("Windows: a first window");
    ProgramRun run = checkCommits(repo_, start);
    EXPECT_TRUE(run.exitedWith(0)) << run.out << run.err;

    const std::string longSubject = "Windows: é" + std::string(63, 'x');  // 73 characters
    const std::string bad = commitPastHooks(longSubject);
    // With its prefix this subject has 80 characters, yet the run below must report one fault
    // only: fixup commits are exempt.
    commitPastHooks("fixup! " + longSubject);  // rebased away before it lands
    run = checkCommits(repo_, start);
    EXPECT_FALSE(run.exitedWith(0));
    EXPECT_NE(run.err.find(bad.substr(0, 7) + ": the subject has 73 characters"), std::string::npos)
        << run.err;
    // A commit that keeps the rule must not be named among the faults.
    EXPECT_EQ(run.err.find(good.substr(0, 7)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 fault"), std::string::npos) << run.err;
    // The base itself is not checked: after the faulty commit only the exempt fixup remains, so
    // the run passes.
    EXPECT_TRUE(checkCommits(repo_, bad).exitedWith(0));
    // A base given by the caller must exist. This differs from the script's own base, whose
    // absence is tolerated in the shallow clone below.
    run = checkCommits(repo_, "no-such-commit");
    EXPECT_FALSE(run.exitedWith(0));
    EXPECT_NE(run.err.find("no-such-commit is not a commit"), std::string::npos) << run.err;

    // A shallow clone lacks the base the script names: it checks the commits
    // it has.
    const std::string shallow = home_.path("shallow");
    git({"clone", "-q", "--depth", "1", "file://" + repo_, shallow});
    run = checkCommits(shallow, std::nullopt);
    EXPECT_TRUE(run.exitedWith(0)) << run.out << run.err;
    commitPastHooks("Windows: a second window");
    // Depth 3 brings in the new tip, the fixup and the faulty commit, so the same call without a
    // base now has something to refuse.
    git({"-C", shallow, "pull", "-q", "--depth", "3"});
    run = checkCommits(shallow, std::nullopt);
    EXPECT_FALSE(run.exitedWith(0));
    EXPECT_NE(run.err.find(bad.substr(0, 7)), std::string::npos) << run.err;

    // A tree outside git has no commits to check.
    const std::string plain = home_.mkdirs("plain");
    // The folder gets only the script. Having nothing to check is a success, with the reason given
    // in the error output.
    writeFile(plain + "/scripts/check", readFile(sourcePath("scripts/check")), 0755);
    run = checkCommits(plain, std::nullopt);
    EXPECT_TRUE(run.exitedWith(0)) << run.out << run.err;
    EXPECT_NE(run.err.find("not a git checkout"), std::string::npos) << run.err;
}

// The suite's private display and bus under a TMPDIR whose name holds a
// space: a test on real widgets still opens its display.
TEST(PrivateSession, OpensTheDisplayUnderATmpdirWithASpace) {
    TempHome home;
    const std::string tmp = home.mkdirs("tmp with space");
    // Runs a single widget test of the other program through the session script. The cairo
    // renderer with GL disabled keeps the result from depending on the machine's graphics driver.
    const ProgramRun run = runProgram(
        sourcePath("scripts/private-session"),
        {QUORVEL_BRIDGE_TESTS, "--gtest_filter=BridgeControlStyle.LoadsWithoutParseErrors"},
        {.env = {{"TMPDIR", tmp},
                 // Only the session's own display and bus may serve the test.
                 {"DISPLAY", std::nullopt},
                 {"XAUTHORITY", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                 {"LSAN_OPTIONS",
                  "suppressions=" + sourcePath("tests/lsan-glib.supp") + ":print_suppressions=0"},
                 {"GSK_RENDERER", "cairo"},
                 {"GDK_DEBUG", "gl-disable"}},
         .timeoutSeconds = 240});
    EXPECT_TRUE(run.exitedWith(0)) << run.out << run.err;
    // The exit status is not enough: a gtest program also exits with 0 when its filter matches
    // nothing or the test skips itself, and then it reports 0 tests passed.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
}

}  // namespace
}  // namespace quorvel::testing
