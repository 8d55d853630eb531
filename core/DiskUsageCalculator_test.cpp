/*
 * Builds small trees in a temporary home and compares measured totals with the allocated size of
 * the same files, so expectations hold whatever the block size. A braced Paths argument selects
 * the overload for several roots, a plain string the one for a single location. The cancellation
 * and progress tests steer the walk through the stop predicate: it is asked before each entry, so
 * it can count entries, cancel at a chosen one or slow the walk down.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/CleanCancellation.hpp"
#include "core/DiskUsageCalculator.hpp"
#include "platform/rt/TaskContext.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Paths = std::vector<std::string>;

const auto blocks = testing::allocatedBytes;

// Output order is checked too. link and real share one canonical form, so they tie and the stable
// sort keeps input order: the first given survives. link/sub resolves to real/sub and is dropped
// beside real, but alone it returns untouched, since fewer than two locations skip resolution.
TEST(DiskUsageCalculator, NormalizedRootsTable) {
    TempHome home;
    const std::string h = home.home();
    home.mkdirs("real/sub");
    home.symlink(h + "/real", "link");
    struct Case {
        Paths in;
        Paths out;
    } cases[] = {
        {{}, {}},
        {{h + "/a/f", h + "/a"}, {h + "/a"}},
        {{h + "/a", h + "/a"}, {h + "/a"}},
        {{h + "/a/bc", h + "/a/b"}, {h + "/a/b", h + "/a/bc"}},
        {{"/tmp", "/"}, {"/"}},
        {{h + "/long/path", h + "/x"}, {h + "/x", h + "/long/path"}},
        // One location in several forms collapses to the first after sorting;
        // the kept form is returned as given, not resolved.
        {{h + "/link", h + "/real"}, {h + "/link"}},
        {{h + "/real", h + "/link/sub"}, {h + "/real"}},
        {{h + "/link/sub"}, {h + "/link/sub"}},
        {{h + "//a", h + "/a/../a"}, {h + "//a"}},
        {{h + "/b2", h + "/b"}, {h + "/b", h + "/b2"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiskUsageCalculator::normalizedRoots(c.in), c.out)
            << (c.in.empty() ? "" : c.in[0]);
    }
}

// Exclusion compares plain text, so callers must pass both sides in the same form: /a/b/ with its
// trailing slash does not match /a/b, and ~ is not expanded.
TEST(DiskUsageCalculator, IsExcludedTable) {
    struct Case {
        const char* path;
        Paths excluded;
        bool result;
    } cases[] = {
        {"/a/b", {"/a"}, true},         {"/tmp", {"/"}, true},      {"/a", {"/a/b"}, false},
        {"/a/bc", {"/a/b"}, false},     {"/a/b", {"/a/b/"}, false}, {"/a/b", {}, false},
        {"/a/b", {"/x", "/a/b"}, true}, {"/A/b", {"/a"}, false},    {"~/x", {"/home"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiskUsageCalculator::isExcluded(c.path, c.excluded), c.result) << c.path;
    }
}

TEST(DiskUsageCalculator, CountsAllocatedBlocksOfRegularFilesOnce) {
    TempHome home;
    std::string file = home.write("root/file", std::string(10000, 'x'));
    std::string sparse = home.sparse("root/sparse", 64 * 1024 * 1024);
    home.mkdirs("root/empty");
    home.mkdirs("big");
    std::string big = home.write("big/data", std::string(200000, 'y'));
    home.symlink(home.path("big"), "root/link-to-big");
    ASSERT_EQ(::link(file.c_str(), home.path("root/hardlink").c_str()), 0);

    EXPECT_EQ(DiskUsageCalculator::size(Paths{file}), blocks(file));
    // A sparse file occupies fewer blocks than its length suggests, so this fails if the size were
    // taken from st_size.
    EXPECT_LT(DiskUsageCalculator::size(Paths{sparse}), 64 * 1024 * 1024);
    EXPECT_EQ(DiskUsageCalculator::size(Paths{home.path("root/empty")}), 0);
    // The link adds nothing and is not followed; the hard link counts again.
    std::int64_t expected = 2 * blocks(file) + blocks(sparse);
    EXPECT_EQ(DiskUsageCalculator::size(Paths{home.path("root")}), expected);
    // Nested and repeated roots count once; missing ones count nothing.
    EXPECT_EQ(DiskUsageCalculator::size(Paths{home.path("root/file"), home.path("root"),
                                              home.path("root"), home.path("missing")}),
              expected);
    // A root that is itself a link to a folder is walked through the link;
    // a link to a file counts 0.
    EXPECT_EQ(DiskUsageCalculator::size(Paths{home.path("root/link-to-big")}), blocks(big));
    // stat follows the link and finds no folder, so the root is measured by lstat, which sees the
    // link itself and not a regular file.
    home.symlink(file, "file-link");
    EXPECT_EQ(DiskUsageCalculator::size(Paths{home.path("file-link")}), 0);
    // Exclusions skip whole subtrees and roots.
    EXPECT_EQ(DiskUsageCalculator::size(Paths{home.path("root")}, Paths{home.path("root/sparse")}),
              2 * blocks(file));
    // The excluded home contains the root, so the root is skipped before it is even opened.
    EXPECT_EQ(DiskUsageCalculator::size(Paths{home.path("root")}, Paths{home.home()}), 0);

    // The single-location form agrees.
    EXPECT_EQ(DiskUsageCalculator::size(home.path("root")), expected);
    EXPECT_EQ(DiskUsageCalculator::size(file), blocks(file));
    EXPECT_EQ(DiskUsageCalculator::size(home.path("missing")), 0);
}

TEST(DiskUsageCalculator, UnreadableFoldersCountNothingButSiblingsStillCount) {
    TempHome home;
    std::string sibling = home.write("root/a/visible", std::string(9000, 'v'));
    home.write("root/b/locked/hidden", std::string(50000, 'h'));
    std::string later = home.write("root/c/visible", std::string(3000, 'w'));
    ASSERT_EQ(::chmod(home.path("root/b/locked").c_str(), 0), 0);
    std::string root = home.path("root");
    // Mode 0 does not keep a privileged user out, so the measurement runs without privileges; both
    // totals come back as one string.
    auto outcome = testing::runUnprivileged([&] {
        return std::to_string(DiskUsageCalculator::size(Paths{root})) + " " +
               std::to_string(DiskUsageCalculator::size(root));
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    std::string expected = std::to_string(blocks(sibling) + blocks(later));
    EXPECT_EQ(outcome.output, expected + " " + expected);
}

TEST(DiskUsageCalculator, CancellationStopsInsideTheCurrentRootAndSkipsTheRest) {
    TempHome home;
    const std::string content(5000, 'z');
    for (const char* f : {"r1/a", "r1/b", "r2/a", "r2/b", "r2/c", "r3/a", "r3/b"}) {
        home.write(f, content);
    }
    // All files have the same content, so totals are multiples of this one whatever order a folder
    // lists its entries in.
    std::int64_t one = blocks(home.path("r1/a"));
    {
        rt::CancellationToken token;
        rt::TaskScope scope(token);
        int calls = 0;
        std::vector<std::int64_t> reports;
        std::int64_t total = CleanCancellation::withStopPredicate(
            [&] {
                // Cancel the task while the second entry of r2 is counted.
                if (++calls == 4) {
                    token.cancel();
                }
                // Returning false leaves the token as the only cause of the stop. The fourth entry
                // is therefore still counted, and the cancellation is noticed before the fifth.
                return false;
            },
            [&] {
                return DiskUsageCalculator::size(
                    Paths{home.path("r3"), home.path("r1"), home.path("r2")}, {},
                    [&](std::int64_t t) { reports.push_back(t); });
            });
        // The roots have equal length and are walked as r1, r2, r3 whatever the order given: two
        // files of r1 plus two of r2 make four, and r3 is not entered.
        EXPECT_EQ(total, 4 * one);
        ASSERT_FALSE(reports.empty());
        // The closing report follows the loop even after a cancellation, so it carries the partial
        // total.
        EXPECT_EQ(reports.back(), total);
        // A cancelled task measures nothing more.
        EXPECT_EQ(DiskUsageCalculator::size(Paths{home.path("r1")}), 0);
    }

    // A bound stop predicate alone ends the single-location form early.
    int entries = 0;
    // The third question is the first to exceed 2, so two of the three files in r2 are counted.
    std::int64_t partial = CleanCancellation::withStopPredicate(
        [&] { return ++entries > 2; }, [&] { return DiskUsageCalculator::size(home.path("r2")); });
    EXPECT_EQ(partial, 2 * one);
}

TEST(DiskUsageCalculator, ProgressComesAboutFiveTimesASecondAndNeverShrinks) {
    TempHome home;
    for (int i = 0; i < 100; ++i) {
        home.write("slow/f" + std::to_string(i), "data");
    }
    std::vector<std::int64_t> reports;
    auto started = std::chrono::steady_clock::now();
    // One hundred entries at 10 ms or more each stretch the walk to at least a second, enough for
    // several 0.2 s intervals.
    std::int64_t total = CleanCancellation::withStopPredicate(
        [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
        },
        [&] {
            return DiskUsageCalculator::size(Paths{home.path("slow")}, {},
                                             [&](std::int64_t t) { reports.push_back(t); });
        });
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Has to abort the test when it fails, because size() - 1 below would wrap around on an empty
    // list.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back(), total);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // During the walk: at most one report per 0.2 s, and at least one per
    // 0.2 s plus one entry.
    std::size_t during = reports.size() - 1;
    EXPECT_LE(during, static_cast<std::size_t>(seconds / 0.2) + 1) << seconds;
    // A one second walk has room for about five reports; asking for three leaves slack for slow
    // scheduling.
    EXPECT_GE(during, 3u) << seconds;
}

}  // namespace
}  // namespace quorvel
