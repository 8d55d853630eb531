// scripts/check and the hooks in scripts/hooks, run on a small git
// repository in a temporary folder with copies of the real scripts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel::testing {
namespace {

class RepositoryChecks : public ::testing::Test {
protected:
    void SetUp() override {
        repo_ = home_.mkdirs("repo");
        for (const char* script :
             {"scripts/check", "scripts/hooks/pre-commit", "scripts/hooks/commit-msg"}) {
            writeFile(repo_ + "/" + script, readFile(sourcePath(script)), 0755);
        }
        writeFile(repo_ + "/.clang-format", readFile(sourcePath(".clang-format")));
        git({"init", "-q"});
        git({"config", "user.email", "dev@example.invalid"});
        git({"config", "user.name", "Dev"});
        git({"config", "core.hooksPath", "scripts/hooks"});
    }

    ProgramRun git(const std::vector<std::string>& args) {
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

    ProgramRun check(const std::string& which) {
        return runProgram(repo_ + "/scripts/check", {which}, {.workingFolder = repo_});
    }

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
         "#include \"desktop/ui/Node.hpp\"\n#include \"linux/automation/desktop/X.hpp\"", true},
        {"a window's test comparing with GLib", "desktop/windows/Foo_test.cpp", "#include <glib.h>",
         true},
        {"the entry joining windows to GTK", "desktop/main.cpp",
         "#include <gtk/gtk.h>\n#include \"desktop/gtk/SceneTable.hpp\"\n"
         "#include \"desktop/windows/LinuxMessages.hpp\"",
         true},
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
            EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
        }
        removeTree(repo_ + "/" + c.file);
    }
}

TEST_F(RepositoryChecks, HooksRefuseAFaultyTreeAndALongSubject) {
    source("desktop/windows/Foo.cpp", "#include \"desktop/gtk/GtkBackend.hpp\"\n");
    git({"add", "-A"});
    ProgramRun commit = git({"commit", "-q", "-m", "Windows: a first window"});
    EXPECT_FALSE(commit.exitedWith(0)) << "pre-commit let a faulty include through";
    EXPECT_NE(commit.err.find("may not include"), std::string::npos) << commit.err;

    source("desktop/windows/Foo.cpp", "#include \"desktop/ui/Node.hpp\"\n");
    git({"add", "-A"});
    // 73 characters, counted as characters: "é" is two bytes.
    const std::string tooLong = "Windows: é" + std::string(63, 'x');
    commit = git({"commit", "-q", "-m", tooLong});
    EXPECT_FALSE(commit.exitedWith(0)) << "commit-msg let a 73-character subject through";
    EXPECT_NE(commit.err.find("at most 72"), std::string::npos) << commit.err;

    commit = git({"commit", "-q", "-m", tooLong.substr(0, tooLong.size() - 1) + "\n\nThe why."});
    EXPECT_TRUE(commit.exitedWith(0)) << commit.out << commit.err;
    EXPECT_EQ(git({"log", "--format=%s"}).out, tooLong.substr(0, tooLong.size() - 1) + "\n");
}

}  // namespace
}  // namespace quorvel::testing
