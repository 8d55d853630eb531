#include "linux/cleanup/LinuxCleanupReads.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/DiskUsageCalculator.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "platform/Paths.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// A cache row: a file item, an item of nested folders, a folder taken child
// by child (it holds a link), and a second location.
struct Fixture {
    TempHome home;
    FileScanRule rule{"test.cache", "Tool", "Cache", "", {"~/.cache/tool", "~/.cache/other"}, true};

    Fixture() {
        home.write(".cache/tool/top.bin", std::string(5000, 't'));
        home.write(".cache/tool/deep/a/b/c.bin", std::string(9000, 'c'));
        home.write(".cache/tool/deep/a/side.bin", "s");
        home.write(".cache/tool/mixed/plain/x.bin", "x");
        home.symlink(home.path(".cache/tool/top.bin"), ".cache/tool/mixed/link");
        home.write(".cache/other/o.bin", "o");
    }

    LinuxCleanupPlan plan() const {
        std::vector<std::string> paths;
        for (const auto& pattern : rule.patterns) {
            paths.push_back(paths::expandTilde(pattern));
        }
        const FileScanSnapshot row(rule, DiskUsageCalculator::normalizedRoots(paths), 1, true);
        return LinuxCleanup::planRows({row}, {rule}, home.home(), {}, {.keepReads = true}).at(0);
    }
};

// What a row's planning read is looked at again, without walking it: any
// change in what it counted, at any depth, shows; nothing else does.
TEST(LinuxCleanupReads, AChangeAnywhereInWhatAPartCountedShows) {
    struct Case {
        const char* name;
        std::function<void(const TempHome&)> change;
        bool unchanged;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const TempHome&) {}, true},
        {"a file read again",
         [](const TempHome& h) { testing::readFile(h.path(".cache/tool/top.bin")); }, true},
        {"a file added deep in an item",
         [](const TempHome& h) { h.write(".cache/tool/deep/a/b/new.bin", "n"); }, false},
        {"a file removed deep in an item",
         [](const TempHome& h) { ::unlink(h.path(".cache/tool/deep/a/b/c.bin").c_str()); }, false},
        {"a file item grown in place",
         [](const TempHome& h) { h.write(".cache/tool/top.bin", std::string(6000, 't')); }, false},
        {"a folder deep in an item made unreadable",
         [](const TempHome& h) { ::chmod(h.path(".cache/tool/deep/a/b").c_str(), 0); }, false},
        {"a folder inside an item swapped for a link",
         [](const TempHome& h) {
             testing::removeTree(h.path(".cache/tool/deep/a"));
             h.mkdirs("elsewhere/b");
             h.symlink(h.path("elsewhere"), ".cache/tool/deep/a");
         },
         false},
        {"an item added beside the link of a folder taken child by child",
         [](const TempHome& h) { h.write(".cache/tool/mixed/more.bin", "m"); }, false},
        {"a file added in a folder taken child by child",
         [](const TempHome& h) { h.write(".cache/tool/mixed/plain/y.bin", "y"); }, false},
        {"the location emptied",
         [](const TempHome& h) {
             for (const char* item : {"top.bin", "deep", "mixed"}) {
                 testing::removeTree(h.path(std::string(".cache/tool/") + item));
             }
         },
         false},
        {"the second location removed",
         [](const TempHome& h) { testing::removeTree(h.path(".cache/other")); }, false},
    };
    for (const auto& c : cases) {
        Fixture fixture;
        testing::backdate(fixture.home.root());
        const LinuxCleanupPlan before = fixture.plan();
        ASSERT_TRUE(before.reads) << c.name;
        ASSERT_EQ(before.entries.size(), 5u) << c.name;  // top, deep, plain, link, o.bin
        c.change(fixture.home);
        EXPECT_EQ(before.reads->unchanged(), c.unchanged) << c.name;
        if (c.unchanged) {
            EXPECT_EQ(fixture.plan(), before) << c.name;
        }
        ::chmod(fixture.home.path(".cache/tool/deep/a/b").c_str(), 0755);
    }
}

// A location missing when planned is seen when it comes; a folder changed
// just before its planning is never taken as unchanged, as a change in the
// same tick of the file system's clock would not show.
TEST(LinuxCleanupReads, AnAbsentLocationAndAFreshChangeAreNeverTakenAsUnchanged) {
    Fixture fixture;
    testing::removeTree(fixture.home.path(".cache/other"));
    testing::backdate(fixture.home.root());
    const LinuxCleanupPlan missing = fixture.plan();
    ASSERT_TRUE(missing.reads);
    EXPECT_TRUE(missing.reads->unchanged());
    fixture.home.write(".cache/other/o.bin", "o");
    EXPECT_FALSE(missing.reads->unchanged());

    testing::backdate(fixture.home.root());
    fixture.home.write(".cache/tool/deep/a/b/fresh.bin", "f");
    const LinuxCleanupPlan fresh = fixture.plan();
    EXPECT_FALSE(fresh.reads->unchanged());
    testing::backdate(fixture.home.root());
    EXPECT_TRUE(fixture.plan().reads->unchanged());
}

// Reads of more looks than a piece holds are looked at again piece by
// piece, each through the folder its looks are relative to.
TEST(LinuxCleanupReads, EachPieceOfManyLooksIsLookedAtOnItsOwn) {
    TempHome home;
    const FileScanRule rule("test.many", "Tool", "Cache", "", {"~/.cache/many"}, true);
    for (std::size_t i = 0; i < 2 * LinuxCleanupReads::kPieceLooks; ++i) {
        home.mkdirs(".cache/many/item/d" + std::to_string(i));
    }
    testing::backdate(home.root());
    const FileScanSnapshot row(rule, {home.path(".cache/many")}, 1, true);
    const LinuxCleanupPlan plan =
        LinuxCleanup::planRows({row}, {rule}, home.home(), {}, {.keepReads = true}).at(0);
    ASSERT_TRUE(plan.reads);
    ASSERT_GE(plan.reads->pieces(), 2u);
    for (std::size_t piece = 0; piece < plan.reads->pieces(); ++piece) {
        EXPECT_TRUE(plan.reads->unchanged(piece)) << piece;
    }
    for (std::size_t i = 0; i < 2 * LinuxCleanupReads::kPieceLooks; ++i) {
        ::chmod(home.path(".cache/many/item/d" + std::to_string(i)).c_str(), 0700);
    }
    for (std::size_t piece = 0; piece < plan.reads->pieces(); ++piece) {
        EXPECT_FALSE(plan.reads->unchanged(piece)) << piece;
    }
}

}  // namespace
}  // namespace quorvel
