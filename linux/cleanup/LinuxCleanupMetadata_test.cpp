#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "linux/cleanup/LinuxAutoClean.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxPermanentRemoval.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// Timestamps advance in clock ticks; a pause makes a change visible to them.
void pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

TEST(LinuxCleanupMetadata, LstatSnapshotNeverFollowsLinks) {
    TempHome home;
    std::string file = home.write("cache/file", "abc");
    std::string folder = home.mkdirs("cache/folder");
    std::string link = home.symlink(folder, "cache/link");

    auto f = LinuxCleanup::fileMetadata(file);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isRegularFile);
    EXPECT_FALSE(f->isDirectory || f->isSymbolicLink);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(f->identity,
              std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                  std::to_string(st.st_mode) + ":3:" + std::to_string(st.st_ctim.tv_sec) + ":" +
                  std::to_string(st.st_ctim.tv_nsec) + ":" + std::to_string(st.st_mtim.tv_sec) +
                  ":" + std::to_string(st.st_mtim.tv_nsec));

    auto d = LinuxCleanup::fileMetadata(folder);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isDirectory);
    auto l = LinuxCleanup::fileMetadata(link);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->isSymbolicLink);
    EXPECT_FALSE(l->isDirectory);
    EXPECT_NE(l->identity, d->identity);

    EXPECT_FALSE(LinuxCleanup::fileMetadata(home.path("missing")));
    EXPECT_FALSE(LinuxCleanup::itemIdentity(home.path("missing")));
    EXPECT_TRUE(LinuxCleanup::containsUnsafeContent(home.path("missing")));
}

TEST(LinuxCleanupMetadata, FileFingerprintFollowsChangesButNotReads) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"read", [](const std::string& p) { testing::readFile(p); }, false},
        {"rewrite in place", [](const std::string& p) { testing::writeFile(p, "xyz"); }, true},
        {"touch",
         [](const std::string& p) {
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         },
         true},
        {"chmod", [](const std::string& p) { ::chmod(p.c_str(), 0600); }, true},
    };
    for (const auto& c : cases) {
        TempHome home;
        std::string file = home.write("cache/file", "abc");
        auto before = LinuxCleanup::itemIdentity(file);
        ASSERT_TRUE(before) << c.name;
        EXPECT_EQ(*before, LinuxCleanup::fileMetadata(file)->identity) << c.name;
        pause();
        c.change(file);
        EXPECT_EQ(LinuxCleanup::itemIdentity(file) != before, c.changes) << c.name;
    }
}

TEST(LinuxCleanupMetadata, FolderFingerprintCoversEverythingBelow) {
    struct Case {
        const char* name;
        std::function<void(TempHome&)> change;
    };
    const std::vector<Case> cases = {
        {"add deep file", [](TempHome& h) { h.write("cache/a/b/new", "n"); }},
        {"remove deep file", [](TempHome& h) { ::unlink(h.path("cache/a/b/c").c_str()); }},
        {"touch deep file",
         [](TempHome& h) {
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ::utimensat(AT_FDCWD, h.path("cache/a/b/c").c_str(), times, 0);
         }},
        {"retarget link",
         [](TempHome& h) {
             ::unlink(h.path("cache/a/dangling").c_str());
             h.symlink("/elsewhere", "cache/a/dangling");
         }},
    };
    for (const auto& c : cases) {
        TempHome home;
        home.write("cache/a/b/c", "content");
        home.write("cache/.hidden", "h");
        home.symlink("/nonexistent/target", "cache/a/dangling");
        std::string folder = home.path("cache");
        auto first = LinuxCleanup::itemIdentity(folder);
        ASSERT_TRUE(first) << c.name;  // a dangling link is fingerprinted as itself
        EXPECT_EQ(LinuxCleanup::itemIdentity(folder), first) << c.name;
        EXPECT_EQ(first->rfind(LinuxCleanup::fileMetadata(folder)->identity + ":", 0), 0u);
        pause();
        c.change(home);
        EXPECT_NE(LinuxCleanup::itemIdentity(folder), first) << c.name;
    }
}

TEST(LinuxCleanupMetadata, UnreadableSubfolderGivesNoFingerprint) {
    TempHome home;
    std::string folder = home.mkdirs("cache");
    ::chmod(folder.c_str(), 0777);
    auto outcome = testing::runUnprivileged([&] {
        testing::writeFile(folder + "/mine/sub/file", "x");
        ::chmod((folder + "/mine/sub").c_str(), 0);
        bool none = !LinuxCleanup::itemIdentity(folder + "/mine");
        bool unsafe = LinuxCleanup::containsUnsafeContent(folder + "/mine");
        ::chmod((folder + "/mine/sub").c_str(), 0700);
        return std::string(none ? "none" : "some") + (unsafe ? " unsafe" : " safe");
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "none unsafe");
}

TEST(LinuxCleanupMetadata, UnsafeContent) {
    TempHome home;
    home.write("token", "t");
    home.write("token.bak", "t");
    home.write("plain/a/b", "x");
    home.write("withgit/a/b/.git/HEAD", "ref");
    home.write("withcookies/Cookies", "c");
    home.write("withlink/a/file", "x");
    home.symlink("/nonexistent", "withlink/a/dangling");
    home.symlink(home.path("plain"), "linktoplain");
    home.mkdirs("sessions");
    const std::vector<std::pair<const char*, bool>> cases = {
        {"token", true},      {"token.bak", false},  {"plain", false},
        {"plain/a/b", false}, {"withgit", true},     {"withcookies", true},
        {"withlink", true},   {"linktoplain", true}, {"sessions", true},
    };
    for (const auto& [relative, unsafe] : cases) {
        EXPECT_EQ(LinuxCleanup::containsUnsafeContent(home.path(relative)), unsafe) << relative;
    }
}

TEST(LinuxCleanupMetadata, ProtectedNames) {
    EXPECT_EQ(LinuxCleanup::protectedNames().size(), 31u);
    for (const char* name : {".git", "Local State", "GCM Store", "sqlite", "token",
                             "application_default_credentials.json"}) {
        EXPECT_TRUE(LinuxCleanup::isProtectedName(name)) << name;
    }
    for (const char* name : {".GIT", "cookies", "token.bak", " token", ""}) {
        EXPECT_FALSE(LinuxCleanup::isProtectedName(name)) << name;
    }
}

// Runs body on a thread with a stack of the given size and waits for it.
void onStackOf(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(::pthread_attr_init(&attributes), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(
        ::pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    ::pthread_join(thread, nullptr);
    ::pthread_attr_destroy(&attributes);
}

// A chain of folders far deeper than a thread's stack could follow by recursion
// (one descriptor per level held), still below PATH_MAX so the fixture can
// build it: every walk of a clean-up item gets to its bottom.
TEST(LinuxCleanupMetadata, DeepTreesAreWalkedOnASmallStack) {
    constexpr int kLevels = 1900;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < kLevels + 100) {
        if (limit.rlim_max < kLevels + 100) {
            GTEST_SKIP() << "the descriptor limit " << limit.rlim_max << " cannot hold a walk of "
                         << kLevels << " levels";
        }
        limit.rlim_cur = limit.rlim_max;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    TempHome home;
    const std::string top = home.mkdirs("cache/deep");
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < kLevels; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << level;
        int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
        ASSERT_GE(fd, 0) << level;
    }
    ::close(::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644));
    ::close(fd);

    onStackOf(256 * 1024, [&] {
        EXPECT_FALSE(LinuxCleanup::containsUnsafeContent(top));
        EXPECT_TRUE(LinuxCleanup::itemIdentity(top));
        EXPECT_TRUE(LinuxAutoClean::isOlderThan(top, Date::fromUnix(4e9)));
        EXPECT_NO_THROW(LinuxPermanentRemoval::remove(top));
    });
    struct stat st {};
    EXPECT_NE(::lstat(top.c_str(), &st), 0);
}

}  // namespace
}  // namespace quorvel
