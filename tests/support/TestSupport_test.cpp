/*
 * Exercises the shared test helpers against the real system: a temporary home, captured program
 * runs, a forked child without root rights, a private tmpfs and a private process table. The tests
 * work on files in a TempHome and look at the effects with plain system calls. Where a helper's
 * effect has to end with its scope, it lives in an inner block, and the checks after that block
 * judge what its destructor left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/BackgroundProcess.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/PrivateMount.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel::testing {
namespace {

// lstat does not follow links, so a dangling link counts as existing. Any lstat failure reads as
// absence.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(TempHome, PointsTheEnvironmentIntoItAndCleansUp) {
    // A std::string must not be built from null, so an unset variable is taken as "". Unset and
    // empty therefore compare equal after the block.
    std::string before = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string tmpBefore = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    std::string root;
    {
        TempHome home;
        root = home.root();
        EXPECT_EQ(std::getenv("HOME"), home.home());
        EXPECT_EQ(std::string(std::getenv("XDG_STATE_HOME")), home.path(".local/state"));
        EXPECT_EQ(std::getenv("CARGO_HOME"), nullptr);
        // A temporary folder of its own, which every user may write to.
        ASSERT_NE(std::getenv("TMPDIR"), nullptr);
        EXPECT_EQ(std::string(std::getenv("TMPDIR")), root + "/tmp");
        struct stat st {};
        ASSERT_EQ(::stat(std::getenv("TMPDIR"), &st), 0);
        // The mask drops the file type and keeps the permission and special bits. 01777 is write
        // access for all plus the sticky bit.
        EXPECT_EQ(st.st_mode & 07777, 01777u);
        home.write("a/b/c.txt", "x");
        // This folder loses all its permission bits below. An ordinary user cannot empty a folder
        // of mode 0, so the clean-up has to restore access before it can remove the tree.
        home.mkdirs("locked/inner");
        home.write("locked/inner/f", "y");
        ::chmod(home.path("locked").c_str(), 0);
        // Clean-up has to remove this link itself and not walk through it into the root folder.
        home.symlink("/", "to-root");
        EXPECT_EQ(readFile(home.path("a/b/c.txt")), "x");
    }
    EXPECT_FALSE(exists(root));
    EXPECT_EQ(std::string(std::getenv("HOME") ? std::getenv("HOME") : ""), before);
    EXPECT_EQ(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : ""), tmpBefore);

    // Whatever the runner's TMPDIR (here one others cannot reach into), the
    // tree is below /tmp.
    const std::string closed = root + "-closed";
    ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
    {
        // Declared before home and so destroyed after it: the tree goes first, then the changed
        // TMPDIR.
        ScopedEnv env;
        env.set("TMPDIR", closed);
        TempHome home;
        // With a null buffer realpath allocates the result, which is freed below. It also resolves
        // /tmp should that be a link.
        char* tmp = ::realpath("/tmp", nullptr);
        ASSERT_NE(tmp, nullptr);
        const std::string expected = std::string(tmp) + "/quorvel-test-";
        std::free(tmp);
        // rfind with position 0 can match at the start alone, so a result of 0 means "begins
        // with".
        EXPECT_EQ(home.root().rfind(expected, 0), 0u) << home.root();
    }
    ::rmdir(closed.c_str());
}

TEST(RunProgram, CapturesOutputStatusAndInput) {
    TempHome home;
    FakeToolFolder tools(home.path("bin"));
    // One run covers lookup by bare name, an argument with a space kept whole, separate output
    // streams, delivered input and the exit status. cat ends only if its input is closed.
    tools.add("fake-tool", "echo \"out:$1\"; echo err >&2; cat; exit 3");
    auto run = runProgram("fake-tool", {"arg one"},
                          {.env = {{"EXTRA", "v"}}, .input = std::string("from stdin\n")});
    EXPECT_TRUE(run.exitedWith(3));
    EXPECT_EQ(run.out, "out:arg one\nfrom stdin\n");
    EXPECT_EQ(run.err, "err\n");

    // nullopt removes HOME from the child's environment. Were it still set, its path would follow
    // the "v".
    auto env = runProgram("/bin/sh", {"-c", "printf %s \"$EXTRA$HOME\""},
                          {.env = {{"EXTRA", "v"}, {"HOME", std::nullopt}}});
    EXPECT_EQ(env.out, "v");

    // A ten second sleep against a limit of 0.2 seconds: the run has to end by SIGKILL, not by
    // itself.
    auto slow = runProgram("/bin/sleep", {"10"}, {.timeoutSeconds = 0.2});
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(slow.signal, SIGKILL);
    EXPECT_THROW(runProgram(home.path("missing")), std::runtime_error);

    // Every test program knows this build and its sources.
    EXPECT_TRUE(exists(sourcePath("scripts/test")));
    EXPECT_NO_THROW(builtProgram("quorvel-scan"));
}

TEST(Unprivileged, PermissionsApplyInTheChild) {
    TempHome home;
    std::string secret = home.write("secret", "s", 0600);
    // Both comparisons turn into 0 or 1, so "0/0" means that the secret is unreadable and that the
    // child is not root.
    auto outcome = runUnprivileged([&] {
        return std::to_string(::access(secret.c_str(), R_OK) == 0) + "/" +
               std::to_string(::getuid() == 0);
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "0/0");
    auto thrown = runUnprivileged([]() -> std::string { throw std::runtime_error("why"); });
    EXPECT_FALSE(thrown.ok);
    EXPECT_EQ(thrown.output, "why");
}

std::string workingFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(PrivateTmpfs, ASmallVolumeSeenOnlyByThisThreadAndItsChildren) {
    TempHome home;
    std::string volume = home.mkdirs("volume");
    std::string folderBefore = workingFolder();
    struct stat outside {};
    ASSERT_EQ(::stat(home.root().c_str(), &outside), 0);
    {
        PrivateTmpfs tmpfs(volume, 16);
        if (tmpfs.unavailable()) {
            GTEST_SKIP() << *tmpfs.unavailable();
        }
        struct stat inside {};
        ASSERT_EQ(::stat(volume.c_str(), &inside), 0);
        // A different device number shows that another file system is mounted on the folder.
        EXPECT_NE(inside.st_dev, outside.st_dev);
        struct statvfs space {};
        ASSERT_EQ(::statvfs(volume.c_str(), &space), 0);
        // f_blocks counts units of f_frsize bytes. The limit of 16 MiB is 16777216 bytes.
        EXPECT_LE(static_cast<double>(space.f_blocks) * space.f_frsize, 16.0 * 1024 * 1024);
        home.write("volume/file", "x");
        // A child program sees the same volume.
        EXPECT_EQ(runProgram("/bin/cat", {volume + "/file"}).out, "x");
    }
    // With the mount gone, the folder is back on the outer device and the file written to the
    // volume has vanished. The working folder is compared because joining a mount namespace with
    // setns resets it.
    struct stat after {};
    ASSERT_EQ(::stat(volume.c_str(), &after), 0);
    EXPECT_EQ(after.st_dev, outside.st_dev);
    EXPECT_FALSE(exists(volume + "/file"));
    EXPECT_EQ(workingFolder(), folderBefore);
}

TEST(PrivateProcessTable, TheBodySeesOnlyItsOwnProcesses) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "the namespaces need root; the body would see the whole table";
    }
    TempHome home;
    const std::string sleeper = copyOfSleep(home.path("bin"), "outside-sleeper");
    BackgroundProcess outside(sleeper, {"60"});
    ASSERT_TRUE(outside.waitForName("outside-sleeper"));
    const pid_t here = ::getpid();
    inPrivateProcessTable([&] {
        EXPECT_NE(::getpid(), here);
        EXPECT_EQ(::getpid(), 1);
        // The stat line starts with the process id and the name in brackets. "1 (" shows that
        // /proc belongs to the new namespace as well, not just getpid.
        EXPECT_EQ(readFile("/proc/self/stat").rfind("1 (", 0), 0u);
        BackgroundProcess inside(sleeper, {"60"});
        ASSERT_TRUE(inside.waitForName("outside-sleeper"));
        std::size_t processes = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Names made of digits alone are processes, and the comparison adds 1 for them.
            // Entries such as "self" or "meminfo" add 0.
            processes += name.find_first_not_of("0123456789") == std::string::npos;
        }
        EXPECT_EQ(processes, 2u) << "this one and its own child";
    });
}

}  // namespace
}  // namespace quorvel::testing
