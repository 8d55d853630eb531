#include "linux/cleanup/LinuxPermanentRemoval.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <system_error>

#include "core/CredentialProtection.hpp"
#include "platform/DirectoryHandle.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int removalError(const std::string& path) {
    try {
        LinuxPermanentRemoval::remove(path);
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

TEST(LinuxPermanentRemoval, RemovesFilesFoldersAndLinksWithoutFollowingThem) {
    TempHome home;
    std::string outside = home.write("outside/keep/precious", "data");
    home.write("cache/tree/a/b/c", "x");
    home.write("cache/tree/.hidden", "h");
    home.symlink(home.path("outside/keep"), "cache/tree/a/into-outside");
    home.symlink(home.path("outside/keep/precious"), "cache/tree/filelink");
    home.symlink(home.path("outside"), "cache/dirlink");
    home.symlink("/nonexistent", "cache/dangling");
    home.write("cache/file", "f");
    ::mkfifo(home.path("cache/tree/fifo").c_str(), 0600);

    for (const char* item : {"cache/tree", "cache/dirlink", "cache/dangling", "cache/file"}) {
        EXPECT_EQ(removalError(home.path(item)), 0) << item;
        EXPECT_FALSE(exists(home.path(item))) << item;
    }
    EXPECT_EQ(testing::readFile(outside), "data");
    EXPECT_TRUE(exists(home.path("cache")));
}

TEST(LinuxPermanentRemoval, RefusesMissingItemsAndCredentialLocations) {
    TempHome home;
    home.write(".ssh/id_ed25519", "key");
    home.write(".aws/credentials", "key");
    EXPECT_EQ(removalError(home.path("missing")), ENOENT);
    EXPECT_EQ(removalError(home.path(".ssh")), EPERM);
    EXPECT_EQ(removalError(home.path(".aws/credentials")), EPERM);
    EXPECT_EQ(removalError(home.home()), EPERM);

    // Through a run's folders resolved once, or another home's (the path's
    // own home is asked then), the open forms refuse as well.
    int error = 0;
    auto parent = DirectoryHandle::openResolving(home.home(), error);
    ASSERT_TRUE(parent);
    auto ssh = parent->openChild(".ssh", error);
    ASSERT_TRUE(ssh);
    for (const auto& folders : {CredentialProtection::resolveFolders(home.home()),
                                CredentialProtection::resolveFolders("/home/alice")}) {
        try {
            LinuxPermanentRemoval::remove(*parent, ".ssh", home.path(".ssh"), &folders);
            ADD_FAILURE() << "removed " << folders.home;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EPERM) << folders.home;
        }
        EXPECT_EQ(LinuxPermanentRemoval::removeOpened(*parent, ".ssh", *ssh, home.path(".ssh"), {},
                                                      &folders)
                      .error,
                  EPERM)
            << folders.home;
    }
    EXPECT_TRUE(exists(home.path(".ssh/id_ed25519")));
    EXPECT_TRUE(exists(home.path(".aws/credentials")));
}

// Module caches keep their folders read-only; permanent removal still works.
TEST(LinuxPermanentRemoval, RemovesReadOnlyFoldersOfTheUser) {
    TempHome home;
    std::string base = home.mkdirs("cache");
    ::chmod(base.c_str(), 0777);
    auto outcome = testing::runUnprivileged([&] {
        std::string mod = base + "/mod";
        testing::writeFile(mod + "/example.com/lib@v1/go.mod", "module x", 0444);
        for (const char* folder : {"/example.com/lib@v1", "/example.com", ""}) {
            ::chmod((mod + folder).c_str(), 0555);
        }
        LinuxPermanentRemoval::remove(mod);
        return std::string(exists(mod) ? "still there" : "gone");
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "gone");
}

TEST(LinuxPermanentRemoval, GoesOnPastWhatItCannotRemoveAndReportsIt) {
    if (!testing::runningAsRoot()) {
        GTEST_SKIP() << "needs root to give part of the tree to another user";
    }
    TempHome home;
    std::string base = home.mkdirs("cache");
    std::string tree = base + "/tree";
    testing::writeFile(tree + "/a-first", "x");
    testing::writeFile(tree + "/foreign/locked", "x");
    testing::writeFile(tree + "/z-last", "x");
    ASSERT_EQ(::chown(base.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
    for (const char* p : {"", "/a-first", "/z-last"}) {
        ASSERT_EQ(::chown((tree + p).c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId),
                  0);
    }
    auto outcome = testing::runUnprivileged([&] {
        try {
            LinuxPermanentRemoval::remove(tree);
        } catch (const std::system_error& e) {
            return std::to_string(e.code().value()) + " " + e.what();
        }
        return std::string("no error");
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output.rfind(std::to_string(EACCES) + " " + tree + "/foreign/locked", 0), 0u)
        << outcome.output;
    EXPECT_FALSE(exists(tree + "/a-first"));
    EXPECT_FALSE(exists(tree + "/z-last"));
    EXPECT_TRUE(exists(tree + "/foreign/locked"));
}

}  // namespace
}  // namespace quorvel
