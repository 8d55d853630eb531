/*
 * Checks the parallel folder measurement by building small trees in a temporary home and comparing
 * its byte counts with independent references. Those references are st_blocks summed per file, the
 * sequential DiskUsageCalculator, and a plain recursive lstat walk. Helpers grow trees whose shape
 * decides how folders are split into jobs and whether walks hand any out. Tests that need missing
 * permissions or scarce descriptors measure inside a runUnprivileged callback and pass results
 * back as text, with the expected value computed beforehand under normal conditions. Tests with a
 * competing thread stop and join it before the variables it refers to go out of scope.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/DiskUsageCalculator.hpp"
#include "linux/scan/LinuxDirectorySize.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// Expected sizes come from st_blocks, so they hold for whatever block size the file system uses. A
// failed lstat is reported as a test failure and then adds 0, because st starts zeroed.
std::int64_t blocks(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

std::string data(std::size_t bytes) {
    return std::string(bytes, 'q');
}

// Covers the entry types side by side: regular, sparse and hard-linked files count, while links, a
// fifo and empty folders add nothing, whether met below a root or given as one.
TEST(LinuxDirectorySize, CountsAllocatedBlocksOfRegularFilesOnly) {
    TempHome home;
    std::string file = home.write("tree/file", data(10000));
    std::string sparse = home.sparse("tree/sparse", 50'000'000);
    home.write("tree/sub/inner", data(3000));
    home.mkdirs("tree/empty");
    home.write("big/payload", data(200000));
    home.symlink(home.path("big"), "tree/link-to-big");
    home.symlink(home.path("big"), "link-root");
    ASSERT_EQ(::link(file.c_str(), home.path("tree/sub/hardlink").c_str()), 0);
    ASSERT_EQ(::mkfifo(home.path("tree/fifo").c_str(), 0644), 0);

    std::int64_t fileBytes = blocks(file);
    std::int64_t inner = blocks(home.path("tree/sub/inner"));
    // Without a real gap between length and allocation, the cases below could not tell st_blocks
    // from st_size.
    EXPECT_LT(blocks(sparse), 50'000'000);
    // The first file counts twice, once as tree/file and once as tree/sub/hardlink, because hard
    // links are counted per path.
    std::int64_t tree = 2 * fileBytes + blocks(sparse) + inner;

    struct Case {
        std::vector<std::string> urls;
        std::int64_t bytes;
    } cases[] = {
        {{}, 0},
        {{file}, fileBytes},
        {{sparse}, blocks(sparse)},
        {{home.path("tree/empty")}, 0},
        {{home.path("link-root")}, 0},
        {{home.path("missing")}, 0},
        {{home.path("tree")}, tree},
        // Nested and repeated locations count once.
        {{home.path("tree/sub"), home.path("tree"), home.path("tree/"), file}, tree},
        {{home.path("tree/sub"), home.path("big")},
         inner + fileBytes + blocks(home.path("big/payload"))},
    };
    // The failure message names the first location of the case, and the empty list needs its own
    // text since front() on an empty vector is undefined.
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxDirectorySize::allocatedBytes(c.urls), c.bytes)
            << (c.urls.empty() ? "(none)" : c.urls.front());
    }
}

TEST(LinuxDirectorySize, EntriesNamedGitBelowARootAreSkipped) {
    TempHome home;
    // The three .git entries cover a folder directly in the root, a plain file, and a folder
    // further down, so the rule is checked by name and not by type or depth.
    home.write("p/.git/objects/pack", data(40000));
    home.write("p/src/.git", data(9000));  // a work-tree link file
    home.write("p/src/deep/.git/HEAD", data(5000));
    std::int64_t counted = 0;
    // Near misses that must still count: other letter case, a longer name, and the name without
    // its dot. They show that the match is exact.
    for (const char* name :
         {"p/.GIT/x", "p/.gitignore", "p/.git2/x", "p/src/git", "p/src/main.c"}) {
        counted += blocks(home.write(name, data(6000)));
    }
    EXPECT_EQ(LinuxDirectorySize::allocatedBytes({home.path("p")}), counted);
    // A root that is itself named .git is measured in full.
    EXPECT_EQ(LinuxDirectorySize::allocatedBytes({home.path("p/.git")}),
              blocks(home.path("p/.git/objects/pack")));
    // The sequential measurement counts them.
    EXPECT_EQ(DiskUsageCalculator::size({home.path("p")}),
              counted + blocks(home.path("p/.git/objects/pack")) + blocks(home.path("p/src/.git")) +
                  blocks(home.path("p/src/deep/.git/HEAD")));
}

// A volume's Trash at the top of a cache root is no part of the cache: no
// clean-up takes it, so its bytes are never offered.
TEST(LinuxDirectorySize, AVolumeTrashDirectlyInARootIsNotCounted) {
    TempHome home;
    home.write("cache/.Trash-1000/files/old", data(40000));
    home.write("cache/.Trash/files/older", data(30000));
    std::int64_t counted = 0;
    // None of these is a volume's Trash for the walker: the suffix is missing or not a number, the
    // name merely starts alike, or a properly named folder sits one level below the root instead
    // of directly in it.
    for (const char* name : {"cache/data", "cache/.Trash-x/a", "cache/.Trashy/a", "cache/.Trash-/a",
                             "cache/sub/.Trash-1000/a", "cache/sub/b"}) {
        counted += blocks(home.write(name, data(6000)));
    }
    EXPECT_EQ(LinuxDirectorySize::allocatedBytes({home.path("cache")}), counted);
    // A root holding the Trash as its one folder, and a root that is a Trash.
    home.write("one/.Trash-1000/files/x", data(20000));
    // With the Trash ignored, this root has no subfolder left. The split phase must not take the
    // Trash for the single folder of a chain and descend into it.
    const std::int64_t file = blocks(home.write("one/file", data(5000)));
    EXPECT_EQ(LinuxDirectorySize::allocatedBytes({home.path("one")}), file);
    // The name is tested on entries in a root, not on the root itself, so a Trash given as a
    // location is measured in full.
    EXPECT_EQ(LinuxDirectorySize::allocatedBytes({home.path("one/.Trash-1000")}),
              blocks(home.path("one/.Trash-1000/files/x")));
}

TEST(LinuxDirectorySize, SplitDescendsChainsOfSingleFolders) {
    TempHome home;
    // root holds only a, and a holds only b, so the split passes through both and counts their
    // files itself. At b it meets x, y and z and stops, leaving three job folders.
    std::int64_t onTheWay = blocks(home.write("root/top.txt", data(5000))) +
                            blocks(home.write("root/a/mid.txt", data(7000)));
    std::int64_t below = 0;
    for (const char* leaf : {"x", "y", "z"}) {
        below += blocks(home.write(std::string("root/a/b/") + leaf + "/f", data(9000)));
    }
    home.symlink("/", "root/a/b/link");  // a link is no subfolder

    auto split = LinuxDirectorySize::split({home.path("root")});
    EXPECT_EQ(split.bytes, onTheWay);
    // Compared as a set because the job folders come in listing order, which the file system
    // decides.
    std::set<std::string> jobs(split.jobFolders.begin(), split.jobFolders.end());
    EXPECT_EQ(jobs, (std::set<std::string>{home.path("root/a/b/x"), home.path("root/a/b/y"),
                                           home.path("root/a/b/z")}));
    // The full measurement must equal the split's bytes plus the job folders' bytes, so nothing is
    // lost or counted twice where the phases meet.
    EXPECT_EQ(LinuxDirectorySize::allocatedBytes({home.path("root")}), onTheWay + below);

    // A chain that ends in one leaf folder leaves no job at all.
    home.write("chain/only/leaf/file", data(100));
    // The descent ends at leaf, which has no subfolders, so its file is already counted by the
    // split and no walk is needed.
    auto chain = LinuxDirectorySize::split({home.path("chain")});
    EXPECT_TRUE(chain.jobFolders.empty());
    EXPECT_EQ(chain.bytes, blocks(home.path("chain/only/leaf/file")));
}

// A tree with many folders, wide and deep, some links and hard links.
void growTree(const TempHome& home, const std::string& root) {
    // File sizes vary with p and m, for example index.js grows from 100 bytes at m = 0 to 7800 at
    // m = 11, so files differ in how many blocks they take. Every third module (0, 3, 6 and 9)
    // gets a nested package.
    for (int p = 0; p < 6; ++p) {
        std::string project = root + "/project" + std::to_string(p);
        for (int m = 0; m < 12; ++m) {
            std::string module = project + "/node_modules/pkg" + std::to_string(m);
            home.write(module + "/index.js", data(100 + 700 * m));
            home.write(module + "/lib/util.js", data(5000 + p * 300));
            if (m % 3 == 0) {
                home.write(module + "/node_modules/nested/package.json", data(900));
            }
        }
        home.write(project + "/src/main.ts", data(12000));
        // The relative target resolves to the project's own src folder, so a walker that followed
        // links would count main.ts once more.
        home.symlink("../src", project + "/node_modules/src-link");
        ::link(home.path(project + "/src/main.ts").c_str(),
               home.path(project + "/main-hardlink.ts").c_str());
    }
    std::string deep = root + "/deep";
    // Each pass lengthens the same path, giving 40 nested folders. The empty side folder next to
    // the following level makes these folders branch, so the split stops at d0 and leaves the
    // depth to a walk.
    for (int level = 0; level < 40; ++level) {
        deep += "/d" + std::to_string(level);
        home.write(deep + "/f", data(4096 + level));
        home.mkdirs(deep + "/side");
    }
}

TEST(LinuxDirectorySize, EqualsTheSequentialMeasurementOnTreesWithoutGit) {
    TempHome home;
    growTree(home, "tree");
    // The second location lies inside the first, so both measurements must also drop nested roots
    // in the same way.
    std::vector<std::string> roots = {home.path("tree"), home.path("tree/project2/src/main.ts")};
    std::vector<std::string> tops;
    for (int p = 0; p < 6; ++p) {
        tops.push_back(home.path("tree/project" + std::to_string(p)));
    }
    tops.push_back(home.path("tree/deep"));
    EXPECT_EQ(LinuxDirectorySize::allocatedBytes(roots), DiskUsageCalculator::size(roots));
    EXPECT_EQ(LinuxDirectorySize::allocatedBytes(tops), DiskUsageCalculator::size(tops));
    // Guards against the comparisons above passing because both measurements returned 0.
    EXPECT_GT(LinuxDirectorySize::allocatedBytes(tops), 0);
}

// Removes a tree of any depth through folder descriptors.
void removeDeep(int parent, const char* name) {
    // Opening relative to the parent keeps every name short, so depth is not bounded by PATH_MAX.
    // O_DIRECTORY and O_NOFOLLOW make the open fail for files and links, which are then unlinked
    // as plain entries.
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    // The stream takes over fd, so closedir is what releases it. One descriptor per level stays
    // open during the recursion.
    DIR* dir = ::fdopendir(fd);
    // Names are gathered before anything is removed, because changing a folder while readdir is
    // going through it leaves open which entries are still returned.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string n = entry->d_name;
        if (n != "." && n != "..") {
            names.push_back(n);
        }
    }
    for (const auto& n : names) {
        removeDeep(::dirfd(dir), n.c_str());
    }
    ::closedir(dir);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Builds the tree through descriptors, since a path this long is refused when passed whole. Each
// level adds 201 bytes, so 30 levels add 6030, well past the 4096 of PATH_MAX on Linux.
TEST(LinuxDirectorySize, PathsBeyondTheSystemLimitCountNothingAsTheirLookupWould) {
    TempHome home;
    std::string base = home.mkdirs("long");
    std::string component(200, 'n');
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::size_t length = base.size();
    std::int64_t reachable = 0;
    std::int64_t written = 0;
    for (int level = 0; level < 30; ++level) {
        ASSERT_EQ(::mkdirat(fd, component.c_str(), 0755), 0);
        int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
        length += 1 + component.size();
        int file = ::openat(fd, "file", O_WRONLY | O_CREAT, 0644);
        // The fsync after the write makes the file system allocate the blocks before fstat reads
        // them. With delayed allocation st_blocks could otherwise still change later.
        std::string bytes = data(3000);
        ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::fsync(file);
        struct stat st {};
        ::fstat(file, &st);
        ::close(file);
        written += st.st_blocks * 512;
        // The 5 is "/file", and the strict comparison leaves room for the terminating null that
        // PATH_MAX includes. With a base of 30 bytes, level 20 gives 30 + 20 × 201 + 5 = 4055 and
        // is reachable, while level 21 gives 4256 and is not.
        if (length + 5 < PATH_MAX) {
            reachable += st.st_blocks * 512;
        }
    }
    ::close(fd);
    // Proves that some files really lie beyond the limit, as otherwise the test would show
    // nothing.
    ASSERT_LT(reachable, written);
    EXPECT_EQ(LinuxDirectorySize::allocatedBytes({base}), reachable);
    EXPECT_EQ(DiskUsageCalculator::size({base}), reachable);

    // The tree is taken down from the home folder's descriptor for the same reason it was built
    // that way.
    int home_fd = ::open(home.home().c_str(), O_RDONLY | O_DIRECTORY);
    removeDeep(home_fd, "long");
    ::close(home_fd);
}

// Lowers this process's descriptor limit so that only `spare` more can be open.
void leaveDescriptors(int spare) {
    // Only the soft limit changes, and it stays lowered for the rest of the process, so expected
    // values must be computed before the call.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    int used = 0;
    // Counts the descriptors open among the first 64, as F_GETFD fails on a closed one. The limit
    // bounds descriptor numbers, so the result is exact when the open ones are the lowest: with 0
    // to 4 open and 6 spare it becomes 11, leaving 5 to 10.
    for (int fd = 0; fd < 64; ++fd) {
        used += ::fcntl(fd, F_GETFD) != -1;
    }
    limit.rlim_cur = static_cast<rlim_t>(used + spare);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The chain is 40 folders deep but only 6 descriptors remain, so a walk cannot keep one open per
// level. It must still finish with the full count and not drop the folders it failed to open at
// first.
TEST(LinuxDirectorySize, DeepWalksFinishWhenDescriptorsRunOut) {
    TempHome home;
    growTree(home, "tree");
    std::string deep = home.path("tree/deep");
    std::int64_t expected = DiskUsageCalculator::size({deep});
    auto outcome = testing::runUnprivileged([&] {
        // The first walk settles how many descriptors a walk holds; then they
        // run out halfway down.
        std::string first = std::to_string(LinuxDirectorySize::allocatedBytes({deep}));
        leaveDescriptors(6);
        return first + " " + std::to_string(LinuxDirectorySize::allocatedBytes({deep}));
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, std::to_string(expected) + " " + std::to_string(expected));
}

TEST(LinuxDirectorySize, AWalkOutOfDescriptorsWaitsWhenAnotherTakesTheOneItGaveBack) {
    TempHome home;
    growTree(home, "tree");
    std::string deep = home.path("tree/deep");
    std::int64_t expected = DiskUsageCalculator::size({deep});
    auto outcome = testing::runUnprivileged([&] {
        // The result is dropped: this run takes place before the limit is lowered, so whatever the
        // first measurement opens for good is already counted as used.
        LinuxDirectorySize::allocatedBytes({deep});
        leaveDescriptors(6);
        // Another part of the process grabs every descriptor that comes free
        // and holds it for a moment, as a parallel walk does.
        std::atomic<bool> stop{false};
        std::thread grabber([&stop] {
            while (!stop) {
                int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                // A failed open means the limit is reached. The thread retries at once so that it
                // competes for the next descriptor released.
                if (fd < 0) {
                    std::this_thread::yield();
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        std::int64_t bytes = LinuxDirectorySize::allocatedBytes({deep});
        // The thread reads stop by reference, and destroying a joinable std::thread ends the
        // process, so it is stopped and joined before the callback returns.
        stop = true;
        grabber.join();
        return std::to_string(bytes);
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, std::to_string(expected));
}

// What one plain recursive lstat walk counts: the rule the walker follows.
std::int64_t exactBytes(const std::string& folder) {
    // Serves as the reference for the shared walks. It skips .git but has no rule for Trash
    // folders, so it matches the walker only on trees without one directly in the root. It keeps
    // one folder open per level and must run before descriptors are limited.
    std::int64_t total = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == ".git") {
            continue;
        }
        std::string path = folder + "/" + name;
        struct stat st {};
        // An entry gone since it was listed, or not reachable, adds nothing, just as an unreadable
        // folder returns 0 above.
        if (::lstat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            total += st.st_blocks * 512;
        } else if (S_ISDIR(st.st_mode)) {
            // Links never get here because lstat reports the link itself, so the recursion cannot
            // loop.
            total += exactBytes(path);
        }
    }
    ::closedir(dir);
    return total;
}

// Shapes where one walk would do most of the work, so walks hand folders out.
void growShape(const TempHome& home, const std::string& shape) {
    if (shape == "deep chain") {
        std::string path = "deep/chain";
        for (int level = 0; level < 300; ++level) {
            path += "/d";
            home.write(path + "/f", data(100 + level));
        }
        // A second folder beside chain stops the split at deep. Without it the split would follow
        // the single folders to the bottom and leave no job for a walk.
        home.write("deep/other/f", data(5000));
    } else if (shape == "huge folder") {
        std::string folder = home.mkdirs("huge/big/files");
        // All 3000 files sit in one folder, with every seventh larger, so the bytes depend on each
        // file being looked at.
        for (int i = 0; i < 3000; ++i) {
            home.write("huge/big/files/f" + std::to_string(i), data(i % 7 == 0 ? 9000 : 300));
        }
        // Gives big a second subfolder, so the walk that takes big has two folders ahead and can
        // hand one out.
        home.write("huge/big/sub/f", data(4000));
        home.write("huge/small/f", data(4000));
    } else if (shape == "many small") {
        for (int i = 0; i < 400; ++i) {
            // Spreads 400 leaves over 40 folders of ten, so i = 83 lands in cache/content/3/83.
            // Each leaf also holds a .git folder whose bytes must stay out of the total.
            std::string leaf = "cache/content/" + std::to_string(i % 40) + "/" + std::to_string(i);
            home.write(leaf + "/a", data(1000 + i));
            home.write(leaf + "/.git/b", data(3000));
        }
        // Keeps content from being the only subfolder of cache. The split therefore stops at
        // cache, and nearly all the work falls into the single job folder content.
        home.write("cache/index/x/f", data(800));
    } else if (shape == "wide and deep") {
        // Three subfolders and a file in every folder, six levels down: walks
        // hand out folders of every depth and take those of others.
        std::vector<std::string> level = {"wide"};
        // Each round makes three children per folder and turns them into the next round's parents,
        // ending with 729 folders at the lowest level and 1092 in all.
        for (int depth = 0; depth < 6; ++depth) {
            std::vector<std::string> next;
            for (const auto& folder : level) {
                for (int i = 0; i < 3; ++i) {
                    next.push_back(folder + "/" + std::to_string(i));
                    home.write(next.back() + "/f", data(500 + 100 * depth + i));
                }
            }
            level = std::move(next);
        }
    }
}

TEST(LinuxDirectorySize, WalksSharingWorkCountWhatOneWalkCounts) {
    struct Case {
        const char* shape;
        const char* root;
        bool handsOut;  // a walk has more than one folder ahead of it
    } cases[] = {
        {"deep chain", "deep", false},
        {"huge folder", "huge", true},
        {"many small", "cache", true},
        {"wide and deep", "wide", true},
    };
    // Every shape is measured with the full number of walks and again with one, and both must
    // match the plain recursive count. A fresh home per case keeps the shapes apart.
    for (const auto& c : cases) {
        TempHome home;
        growShape(home, c.shape);
        std::vector<std::string> roots = {home.path(c.root)};
        std::int64_t exact = exactBytes(home.path(c.root));
        int handedOut = 0;
        EXPECT_EQ(
            LinuxDirectorySize::sharedBytes(roots, LinuxDirectorySize::kWalkLimit, &handedOut),
            exact)
            << c.shape;
        // Checks that sharing really happened, or was impossible: a chain never gives a walk a
        // second folder to pass on, so its count has to stay 0.
        EXPECT_EQ(handedOut > 0, c.handsOut) << c.shape;
        // Starts at -1 so that the later check for 0 shows the measurement wrote the value.
        int alone = -1;
        EXPECT_EQ(LinuxDirectorySize::sharedBytes(roots, 1, &alone), exact) << c.shape;
        EXPECT_EQ(alone, 0) << c.shape;
        EXPECT_GT(exact, 0) << c.shape;
    }
}

TEST(LinuxDirectorySize, AFolderThatVanishesMidWalkCountsAtMostWhatItHeld) {
    TempHome home;
    growShape(home, "many small");
    // Taken before the vanishing folder exists, so it covers only what stays in place throughout.
    std::int64_t kept = exactBytes(home.path("cache"));
    for (int i = 0; i < 200; ++i) {
        home.write("cache/content/vanishing/" + std::to_string(i) + "/f", data(2000));
    }
    std::int64_t vanishing = exactBytes(home.path("cache/content/vanishing"));
    std::string inside = home.path("cache/content/vanishing");
    // Lies outside the measured root but in the same home, so the rename moves the whole subtree
    // in one step and no partly moved state exists.
    std::string outside = home.path("away");
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        while (!stop) {
            ::rename(inside.c_str(), outside.c_str());
            ::rename(outside.c_str(), inside.c_str());
        }
    });
    // The bytes may fall anywhere between the two bounds, depending on when the folder is away.
    // Below the lower one, files that never moved were lost; above the upper one, something was
    // counted twice. Keep these checks as EXPECT: an early return would destroy the running thread
    // while it is joinable.
    for (int round = 0; round < 10; ++round) {
        for (int limit : {LinuxDirectorySize::kWalkLimit, 1}) {
            std::int64_t bytes =
                LinuxDirectorySize::sharedBytes({home.path("cache")}, limit, nullptr);
            EXPECT_GE(bytes, kept);
            EXPECT_LE(bytes, kept + vanishing);
        }
    }
    stop = true;
    mover.join();
}

TEST(LinuxDirectorySize, WalksSharingWorkFinishWhenDescriptorsRunOut) {
    TempHome home;
    // Both shapes share one home so that a single measurement has a very deep job and a wide one
    // competing for the few descriptors left.
    growShape(home, "deep chain");
    growShape(home, "many small");
    std::vector<std::string> roots = {home.path("deep"), home.path("cache")};
    std::int64_t exact = exactBytes(home.path("deep")) + exactBytes(home.path("cache"));
    auto outcome = testing::runUnprivileged([&] {
        LinuxDirectorySize::allocatedBytes(roots);
        leaveDescriptors(6);
        // Runs the shared walks and then a single walk under the same limit, as each has to finish
        // and reach the full count.
        return std::to_string(LinuxDirectorySize::allocatedBytes(roots)) + " " +
               std::to_string(LinuxDirectorySize::sharedBytes(roots, 1, nullptr));
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, std::to_string(exact) + " " + std::to_string(exact));
}

TEST(LinuxDirectorySize, UnreadableFoldersContributeNothing) {
    TempHome home;
    // Only visible and other/seen are expected. Mode 0000 prevents listing closed at all, while
    // 0444 lets listable be listed but makes the lstat of each name in it fail, so hidden adds 0.
    std::int64_t visible = blocks(home.write("t/visible", data(8000)));
    home.write("t/closed/secret", data(8000));
    home.write("t/listable/hidden", data(8000));
    home.write("t/other/seen", data(8000));
    visible += blocks(home.path("t/other/seen"));
    ::chmod(home.path("t/closed").c_str(), 0000);
    ::chmod(home.path("t/listable").c_str(), 0444);  // names readable, files not reachable
    // Permission bits do not hold back root, so the measurement has to run without privileges for
    // the two folders to be closed to it.
    auto outcome = testing::runUnprivileged(
        [&] { return std::to_string(LinuxDirectorySize::allocatedBytes({home.path("t")})); });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, std::to_string(visible));
}

TEST(LinuxDirectorySize, TraceNotesEveryMeasurementAndTheFirstWalk) {
    TempHome home;
    std::string log = home.path("trace.log");
    home.env().set("QUORVEL_TRACE_LOG", log);
    // Two subfolders make the split leave job folders, so there is a walk to be traced. A single
    // leaf would be counted by the split alone.
    home.write("t/a/f", data(10));
    home.write("t/b/f", data(10));
    LinuxDirectorySize::allocatedBytes({home.path("t")});
    LinuxDirectorySize::allocatedBytes({home.path("t")});
    std::string text = testing::readFile(log);
    // Matches the label together with the " tid=" after it, so a longer word that begins with the
    // label is not counted. The search resumes one character past each hit.
    auto count = [&](const std::string& label) {
        std::size_t n = 0;
        for (std::size_t at = text.find(label + " tid="); at != std::string::npos;
             at = text.find(label + " tid=", at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("allocatedBytes"), 2u);
    // The walk is noted once across both measurements, whereas each measurement writes its own
    // line.
    EXPECT_EQ(count("size-walk"), 1u);
}

}  // namespace
}  // namespace quorvel
