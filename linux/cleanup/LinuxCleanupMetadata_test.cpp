/*
 * Exercises the fingerprints, the unsafe verdict and the combined survey on real files in a
 * temporary home. The central checks hold surveyItem against threeWalks, which asks the separate
 * functions one after the other, so the two must agree on verdict, bytes and fingerprint text.
 * Fingerprint tests take a value, wait for the clock to tick, change something and take it again.
 * Cases that depend on denied permissions run through an unprivileged helper and return their
 * findings as text. Further tests cover cancellation, the protected names, paths beyond PATH_MAX
 * and very deep trees on a small stack.
 */
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/CleanCancellation.hpp"
#include "core/DiskUsageCalculator.hpp"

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
    // 25 ms outlasts a kernel tick even at 100 Hz, where one lasts 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

TEST(LinuxCleanupMetadata, LstatSnapshotNeverFollowsLinks) {
    TempHome home;
    std::string file = home.write("cache/file", "abc");
    std::string folder = home.mkdirs("cache/folder");
    // The link points to a folder, so following it by mistake would show up as isDirectory below.
    std::string link = home.symlink(folder, "cache/link");

    auto f = LinuxCleanup::fileMetadata(file);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isRegularFile);
    EXPECT_FALSE(f->isDirectory || f->isSymbolicLink);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    // The expected text is put together from a separate lstat, with the size written out as 3 for
    // "abc". A change in the order or number of the fields fails here.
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
    // The link has an inode of its own, so its identity must differ from that of the folder it
    // points to.
    EXPECT_NE(l->identity, d->identity);

    // A missing path gives no metadata and no fingerprint, yet counts as unsafe, so a caller
    // looking only at the verdict leaves it alone.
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
    // Reading moves at most the access time, which is not part of the identity. The rewrite puts
    // three bytes in place of three, so the size stays 3 and the timestamps have to give it away.
    const std::vector<Case> cases = {
        {"read", [](const std::string& p) { testing::readFile(p); }, false},
        {"rewrite in place", [](const std::string& p) { testing::writeFile(p, "xyz"); }, true},
        {"touch",
         [](const std::string& p) {
             // The first entry leaves the access time as it is; the second sets the modification
             // time to 1000 seconds after the epoch.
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
        // Without the wait, the change could fall into the same clock tick as the creation and
        // leave both timestamps equal.
        pause();
        c.change(file);
        // The inequality of the two optionals says whether the fingerprint moved, and that is
        // compared with what the case expects.
        EXPECT_EQ(LinuxCleanup::itemIdentity(file) != before, c.changes) << c.name;
    }
}

TEST(LinuxCleanupMetadata, FolderFingerprintCoversEverythingBelow) {
    struct Case {
        const char* name;
        std::function<void(TempHome&)> change;
    };
    // Each change happens below cache/a, so the lstat of cache itself stays the same. Only the
    // hash over the descendants can reveal it.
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
             // The new link has the old name, so the path in its line is unchanged and the
             // difference comes from the link's own lstat.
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
        // A second take of the untouched tree must match to the character, which needs both the
        // sorted lines and a key that stays the same within the process.
        EXPECT_EQ(LinuxCleanup::itemIdentity(folder), first) << c.name;
        // rfind with position 0 can match only at the start, so this checks that the text begins
        // with the folder's own identity and a colon.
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
    // Root passes over permission bits and would read the closed folder anyway, so the body runs
    // unprivileged. The mode 0777 set above lets that user create its files in the folder.
    auto outcome = testing::runUnprivileged([&] {
        testing::writeFile(folder + "/mine/sub/file", "x");
        ::chmod((folder + "/mine/sub").c_str(), 0);
        // Both answers are taken while sub has mode 0. It can then be neither listed nor entered,
        // which denies the fingerprint and makes the item unsafe.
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
    // token is protected only through the credential guard's list, and token.bak shows that a
    // prefix is not enough. linktoplain leads to a folder without unsafe content but is itself a
    // link, and the empty sessions folder is unsafe by its own name.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"token", true},      {"token.bak", false},  {"plain", false},
        {"plain/a/b", false}, {"withgit", true},     {"withcookies", true},
        {"withlink", true},   {"linktoplain", true}, {"sessions", true},
    };
    for (const auto& [relative, unsafe] : cases) {
        EXPECT_EQ(LinuxCleanup::containsUnsafeContent(home.path(relative)), unsafe) << relative;
    }
}

// What the three walks a plan used to take of an item say of it, to hold the
// one walk against: a folder holding something unsafe has no size or
// fingerprint taken.
LinuxCleanup::ItemSurvey threeWalks(const std::string& path) {
    LinuxCleanup::ItemSurvey answers;
    answers.unsafe = LinuxCleanup::containsUnsafeContent(path);
    // For an unsafe item size and identity keep their defaults, which is how surveyItem reports
    // one, so the two results can be compared as a whole.
    if (!answers.unsafe) {
        answers.sizeBytes = DiskUsageCalculator::size(path);
        answers.identity = LinuxCleanup::itemIdentity(path);
    }
    return answers;
}

// Files below the folder at depth levels of 200-character names, so that the
// deepest lie beyond PATH_MAX; built by descriptor, as no path reaches there.
void writeBeyondPathMax(const std::string& folder, int levels) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // Each level adds 201 characters with its slash. With 22 levels the last file, f21, lies below
    // 21 such names, 4221 characters past the folder and so beyond the 4096 of PATH_MAX.
    const std::string name(200, 'l');
    for (int level = 0; level < levels && fd >= 0; ++level) {
        int file = ::openat(fd, ("f" + std::to_string(level)).c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string contents(3000, 'p');
        EXPECT_EQ(::write(file, contents.data(), contents.size()),
                  static_cast<ssize_t>(contents.size()));
        ::close(file);
        ::mkdirat(fd, name.c_str(), 0755);
        // The child is opened before its parent is closed, because the name is looked up relative
        // to the parent's descriptor. At the next level only the child stays open.
        int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
    }
    ::close(fd);
}

// One walk of an item answers as the three separate walks did: the unsafe
// verdict, the bytes (hard links counted per name, nothing at PATH_MAX or
// deeper) and the fingerprint, text for text.
TEST(LinuxCleanupMetadata, OneWalkAnswersAsTheThreeWalks) {
    TempHome home;
    home.write("nested/a/b/c/file", std::string(9000, 'n'));
    home.write("nested/a/top", "t");
    home.mkdirs("nested/a/empty");
    home.write("nested/.hidden", std::string(5000, 'h'));
    home.mkdirs("empty");
    home.write("file", std::string(5000, 'f'));
    home.sparse("nested/sparse", 1 << 20);
    const std::string one = home.write("hardlinked/one", std::string(7000, 'h'));
    home.mkdirs("hardlinked/sub");
    // Two names of one file lie inside the folder and a third outside it. The size must count the
    // two that the walk meets, not the link count of three.
    ASSERT_EQ(::link(one.c_str(), home.path("hardlinked/sub/two").c_str()), 0);
    ASSERT_EQ(::link(one.c_str(), home.path("hardlink-elsewhere").c_str()), 0);
    home.write("withfifo/x", "x");
    // A pipe is neither link nor folder, so it must pass as an ordinary entry. Opening it for
    // reading would block until a writer came, so it may only be lstat'ed.
    ASSERT_EQ(::mkfifo(home.path("withfifo/pipe").c_str(), 0600), 0);
    home.write("deeplink/a/b/file", "x");
    // One link has an existing target and the next fixture's has none; both must make their folder
    // unsafe, since the target plays no part.
    home.symlink(home.path("file"), "deeplink/a/b/link");
    home.write("deepdangling/a/b/file", "x");
    home.symlink("/nonexistent", "deepdangling/a/dangling");
    home.write("deepgit/a/b/.git/HEAD", "ref");
    home.write("deepcredential/a/b/c/credentials.json", "{}");
    home.write("deeptrash/a/.Trash-1000/files/x", "x");
    home.write("sessions/x", "x");
    home.symlink(home.path("nested"), "linked");
    writeBeyondPathMax(home.mkdirs("long"), 22);
    const std::vector<std::pair<const char*, bool>> cases = {
        {"nested", false},        {"nested/a/b/c/file", false},
        {"empty", false},         {"file", false},
        {"hardlinked", false},    {"withfifo", false},
        {"withfifo/pipe", false}, {"long", false},
        {"deeplink", true},       {"deepdangling", true},
        {"deepgit", true},        {"deepcredential", true},
        {"deeptrash", true},      {"sessions", true},
        {"linked", true},         {"missing", true},
    };
    for (const auto& [relative, unsafe] : cases) {
        const std::string path = home.path(relative);
        const LinuxCleanup::ItemSurvey survey = LinuxCleanup::surveyItem(path);
        EXPECT_EQ(survey.unsafe, unsafe) << relative;
        // Compares all four fields, including the text of the fingerprint. This works because both
        // sides are taken in the same process from an unchanged tree.
        EXPECT_EQ(survey, threeWalks(path)) << relative;
        // Two empty fingerprints would also compare equal, so the presence of one is checked
        // separately.
        if (!unsafe) {
            EXPECT_TRUE(survey.identity) << relative;
        }
    }
    EXPECT_EQ(LinuxCleanup::surveyItem(home.path("hardlinked")).sizeBytes,
              2 * testing::allocatedBytes(one));
    // The deepest files lie beyond what the size walk reaches, not the fingerprint's.
    const std::int64_t reached = LinuxCleanup::surveyItem(home.path("long")).sizeBytes;
    EXPECT_GT(reached, 0);
    // The 22 files have the same contents, so 22 times the blocks of f0 is what a walk without the
    // length limit would add up. The sum must stay below that.
    EXPECT_LT(reached, 22 * testing::allocatedBytes(home.path("long/f0")));
    LinuxPermanentRemoval::remove(home.path("long"));
}

// Where permissions keep part of a tree from the walk: a folder that cannot
// be listed makes its item unsafe; one that can be listed but not searched
// leaves its entries without an lstat (safe, but no fingerprint); a file that
// cannot be read changes nothing.
TEST(LinuxCleanupMetadata, OneWalkAnswersAsTheThreeWalksWherePermissionsDeny) {
    TempHome home;
    const std::string folder = home.mkdirs("cache");
    ::chmod(folder.c_str(), 0777);
    auto outcome = testing::runUnprivileged([&] {
        // The modes set below differ in what they deny. 0300 allows entering but not listing, 0600
        // allows listing but no lstat of the entries, and a file of mode 0 can still be lstat'ed,
        // as that depends on its folder. The files have to be written before their folders are
        // closed.
        testing::writeFile(folder + "/unlistable/sub/file", "x");
        testing::writeFile(folder + "/unsearchable/sub/file", "x");
        testing::writeFile(folder + "/unreadable/file", std::string(6000, 'u'), 0);
        ::chmod((folder + "/unlistable/sub").c_str(), 0300);
        ::chmod((folder + "/unsearchable/sub").c_str(), 0600);
        std::string answers;
        for (const char* name : {"unlistable", "unsearchable", "unreadable"}) {
            const std::string path = folder + "/" + name;
            const auto survey = LinuxCleanup::surveyItem(path);
            // Each name is followed by the verdict, by " unfingerprinted" only when the item is
            // not unsafe and has no identity, and by whether the separate walks agree.
            answers += std::string(name) + (survey.unsafe ? " unsafe" : " safe") +
                       (survey.unsafe || survey.identity ? "" : " unfingerprinted") +
                       (survey == threeWalks(path) ? " alike" : " differ") + "; ";
        }
        ::chmod((folder + "/unlistable/sub").c_str(), 0700);
        ::chmod((folder + "/unsearchable/sub").c_str(), 0700);
        return answers;
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output,
              "unlistable unsafe alike; unsearchable safe unfingerprinted alike; unreadable "
              "safe alike; ");
}

// Once the clean-up is stopped the walk ends, and what it saw so far is no
// answer.
TEST(LinuxCleanupMetadata, AStoppedWalkAnswersNothing) {
    TempHome home;
    for (int i = 0; i < 20; ++i) {
        home.write("cache/a/file" + std::to_string(i), "x");
    }
    const std::string file = home.write("single", "s");
    // The predicate says no five times and yes from the sixth call on. The walk asks once per
    // entry and has 21 of them, the folder a and its 20 files, so it is cut short in the middle.
    int asked = 0;
    CleanCancellation::withStopPredicate([&asked] { return ++asked > 5; },
                                         [&] {
                                             // A stopped survey is not marked unsafe and carries
                                             // neither the bytes nor the lines of the entries read
                                             // before the stop.
                                             EXPECT_EQ(LinuxCleanup::surveyItem(home.path("cache")),
                                                       LinuxCleanup::ItemSurvey{.stopped = true});
                                             // A count of exactly 6 shows that the walk asked
                                             // nothing more once it was told to stop.
                                             EXPECT_EQ(asked, 6);
                                             // A file needs no walk.
                                             EXPECT_EQ(LinuxCleanup::surveyItem(file).identity,
                                                       LinuxCleanup::itemIdentity(file));
                                         });
}

TEST(LinuxCleanupMetadata, ProtectedNames) {
    // 24 names are written out in protectedNames() and the other 7 come from the credential
    // guard's list. A name added to either list changes this number, unless the other already has
    // it.
    EXPECT_EQ(LinuxCleanup::protectedNames().size(), 31u);
    for (const char* name : {".git", "Local State", "GCM Store", "sqlite", "token",
                             "application_default_credentials.json"}) {
        EXPECT_TRUE(LinuxCleanup::isProtectedName(name)) << name;
    }
    // Case, a suffix, a leading space and the empty name each break the exact match.
    for (const char* name : {".GIT", "cookies", "token.bak", " token", ""}) {
        EXPECT_FALSE(LinuxCleanup::isProtectedName(name)) << name;
    }
}

// Runs body on a thread with a stack of the given size and waits for it.
void onStackOf(std::size_t bytes, const std::function<void()>& body) {
    // std::thread offers no way to choose the stack size, hence the pthread calls.
    pthread_attr_t attributes;
    ASSERT_EQ(::pthread_attr_init(&attributes), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create wants. The
    // body travels as the argument and is passed by address, which holds because the thread is
    // joined before this function returns.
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
    // Each level adds two characters, "/d", so 1900 levels make 3800 and leave nearly 300 of
    // PATH_MAX for the folders above.
    constexpr int kLevels = 1900;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // A walk holds one descriptor per level, and the extra 100 leave room for files open
    // elsewhere. The soft limit is raised to the hard one if need be, and it stays raised for the
    // rest of the process.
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
        // Going down by descriptor keeps each call's path to a single component, and only parent
        // and child are open at a time.
        int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
        ASSERT_GE(fd, 0) << level;
    }
    ::close(::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644));
    ::close(fd);

    // 256 KiB over 1900 levels leaves about 138 bytes for each, too little for a stack frame per
    // folder, so a recursive walk would overflow.
    onStackOf(256 * 1024, [&] {
        EXPECT_FALSE(LinuxCleanup::containsUnsafeContent(top));
        EXPECT_TRUE(LinuxCleanup::itemIdentity(top));
        EXPECT_EQ(LinuxCleanup::surveyItem(top), threeWalks(top));
        // 4e9 seconds after the epoch lies in the year 2096, so everything just created is older
        // than that.
        EXPECT_TRUE(LinuxAutoClean::isOlderThan(top, Date::fromUnix(4e9)));
        // Removal comes last because the calls above need the tree; the lstat after the thread has
        // ended confirms that the top is gone.
        EXPECT_NO_THROW(LinuxPermanentRemoval::remove(top));
    });
    struct stat st {};
    EXPECT_NE(::lstat(top.c_str(), &st), 0);
}

}  // namespace
}  // namespace quorvel
