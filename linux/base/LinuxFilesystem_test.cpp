/*
 * Runs real renames in temporary folders and checks both the reported errno and what is left on
 * disk. A small helper turns the thrown exception into a number, so that success and failure are
 * compared in the same way. The last test covers something else: handing work to the worker queue
 * from a task that is already cancelled.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "linux/base/LinuxFilesystem.hpp"
#include "platform/rt/LinuxBackgroundWork.hpp"
#include "platform/rt/TaskContext.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::readFile;
using testing::TempHome;

int renameError(const std::string& from, const std::string& to) {
    try {
        LinuxFilesystem::moveWithoutReplacing(from, to);
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().category(), std::generic_category());
        return error.code().value();
    }
    // 0 means the move succeeded, as no errno value is 0.
    return 0;
}

TEST(LinuxFilesystem, MoveNeverReplacesAndReportsErrno) {
    TempHome home;
    std::string a = home.write("a", "A");
    std::string b = home.write("b", "B");
    EXPECT_EQ(renameError(a, b), EEXIST);
    EXPECT_EQ(readFile(a), "A");
    EXPECT_EQ(readFile(b), "B");

    EXPECT_EQ(renameError(home.path("missing"), home.path("c")), ENOENT);

    home.mkdirs("folder/inner");
    EXPECT_EQ(renameError(home.path("folder"), home.path("moved")), 0);
    EXPECT_EQ(::access(home.path("moved/inner").c_str(), F_OK), 0);
    // The refused move above left this file in place, so it can still be moved here, into the
    // renamed folder.
    EXPECT_EQ(renameError(a, home.path("moved/a")), 0);
    EXPECT_EQ(readFile(home.path("moved/a")), "A");
}

TEST(LinuxFilesystem, MoveAcrossFileSystemsFailsWithoutCopying) {
    TempHome home;
    std::string file = home.write("file", "data");
    char other[] = "/dev/shm/quorvel-test-XXXXXX";
    if (::mkdtemp(other) == nullptr) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    struct stat here {
    }, there{};
    ::stat(home.root().c_str(), &here);
    ::stat(other, &there);
    // On a single device the rename would succeed, so there is nothing to test.
    if (here.st_dev == there.st_dev) {
        testing::removeTree(other);
        GTEST_SKIP() << "/dev/shm is on the same file system as the test folder";
    }
    std::string target = std::string(other) + "/file";
    // Nothing has this name yet, so the failure comes from the device boundary and not from an
    // existing file.
    EXPECT_EQ(renameError(file, target), EXDEV);
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
    EXPECT_EQ(readFile(file), "data");
    testing::removeTree(other);
}

TEST(LinuxBackgroundWork, RunsOnTheWorkerQueueAndDeliversEvenWhenCancelled) {
    rt::CancellationToken token;
    // Cancelled before the scope opens, so the work is handed over under a token that is already
    // cancelled.
    token.cancel();
    rt::TaskScope scope(token);
    bool onWorker = false;
    int value = LinuxBackgroundWork::offCaller([&] {
        onWorker = rt::WorkerQueue::global().isWorkerThread();
        return 41 + 1;
    });
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(onWorker);
}

}  // namespace
}  // namespace quorvel
