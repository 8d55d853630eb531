/*
 * Checks which scan rows and plans a Quick Clean takes up, and which plans an automatic clean-up
 * accepts. The Quick Clean cases work on rows and plans built in memory, so their paths need not
 * exist. The automatic cases write real files into a temporary home, because age is judged by
 * modification times, and stamp them relative to kNow, which is also passed in as the current
 * time. The sizes given to entry() are free numbers, unrelated to the tiny files on disk.
 */
#include "linux/cleanup/LinuxQuickClean.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "linux/cleanup/LinuxAutoClean.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// A row of the catalog rule id (or of a made-up rule for other ids).
FileScanSnapshot row(const std::string& id, std::int64_t bytes, bool actionable = true,
                     bool selected = false) {
    // An id the catalog lacks keeps this rule; for a known id the loop below swaps in the
    // catalog's own.
    FileScanRule rule(id, "Tool", id, "", {}, false, actionable);
    for (const auto& catalogRule : LinuxCatalog::rules(processEnvironment())) {
        if (catalogRule.id == id) {
            rule = catalogRule;
            // Set again because the copy overwrote it; otherwise the informational node.logs row
            // would carry the catalog's value.
            rule.isActionable = actionable;
        }
    }
    return FileScanSnapshot(rule, {}, bytes, selected);
}

TEST(LinuxQuickClean, KeepsOnlySafeActionableRowsWithBytes) {
    std::vector<FileScanSnapshot> rows = {
        row("node.npm", 100),           // safe, not selected: kept
        row("python.pip", 0),           // no bytes
        row("node.pnpm", 100),          // caution
        row("docker.build", 100),       // command row
        row("node.logs", 5, false),     // informational
        row("go.build", 7, true, true)  // safe, selected: kept
    };
    std::vector<std::string> kept;
    for (const auto& snapshot : LinuxQuickClean::eligible(rows)) {
        kept.push_back(snapshot.id());
    }
    // The order counts too: kept rows must come out in the order they went in.
    EXPECT_EQ(kept, (std::vector<std::string>{"node.npm", "go.build"}));
}

// A folder left under a staging name that no history names is said by every
// plan: a Quick Clean with nothing else to tell neither runs nor records.
TEST(LinuxQuickClean, RunsAPlanWhoseOnlyNewsIsAnUnnamedStagingFolderAsAnEmptyOne) {
    const std::string staging = std::string(LinuxCleanup::kUnjournalledStagingLine) + "/h/.cache/x";
    const std::string other = "Unsupported cache item: /h/.cache/pipe";
    LinuxCleanupEntry item;
    item.url = "/h/.cache/a";
    // plan goes in, run must come back. Staging lines alone, even two, reduce to an empty plan;
    // one other skipped line or one entry keeps the whole plan, staging line included.
    const struct {
        LinuxCleanupPlan plan;
        LinuxCleanupPlan run;
    } cases[] = {
        {{{}, {staging}}, {}},
        {{{}, {staging, staging}}, {}},
        {{{}, {staging, other}}, {{}, {staging, other}}},
        {{{item}, {staging}}, {{item}, {staging}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxQuickClean::toRun(c.plan), c.run)
            << c.plan.entries.size() << " " << ::testing::PrintToString(c.plan.skippedPaths);
    }
}

// An entry of a catalog rule; url is a real file or folder of the test home.
LinuxCleanupEntry entry(const std::string& categoryID, const std::string& url, std::int64_t bytes) {
    LinuxCleanupEntry e;
    e.categoryID = categoryID;
    e.categoryName = categoryID;
    e.url = url;
    e.sizeBytes = bytes;
    return e;
}

// Sets only the modification time, and stamps a link itself, not its target. The fraction becomes
// nanoseconds: 1799827200.25 gives 1799827200 s and 250000000 ns. A failed assertion leaves just
// this helper, so the calling test runs on.
void setModified(const std::string& path, Date when) {
    double unix = when.unixTime();
    struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(unix), static_cast<long>((unix - static_cast<time_t>(unix)) * 1e9)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

const Date kNow = Date::fromUnix(1'800'000'000);
constexpr double kDay = 86400;

Date daysAgo(double days) {
    return Date{kNow.sinceReferenceDate - days * kDay};
}

TEST(LinuxAutoClean, OnlyOfferedSettingsQualify) {
    TempHome home;
    std::string file = home.write(".npm/_cacache/a", "x");
    LinuxCleanupPlan plan{{entry("node.npm", file, 10'000'000'000)}, {"skipped line"}};
    for (int threshold : {1, 5, 10}) {
        auto qualified = LinuxAutoClean::qualifyingPlan(plan, threshold, 0, kNow);
        ASSERT_TRUE(qualified) << threshold;
        EXPECT_EQ(*qualified, plan);
    }
    // The plan's 10,000,000,000 bytes are far above this threshold, so it is refused as a setting
    // that is not offered, not for size.
    EXPECT_FALSE(LinuxAutoClean::qualifyingPlan(plan, 2, 0, kNow));
    EXPECT_FALSE(LinuxAutoClean::qualifyingPlan(plan, 20, 0, kNow));  // below threshold
    EXPECT_FALSE(LinuxAutoClean::qualifyingPlan(plan, 10, 14, kNow));
    EXPECT_FALSE(LinuxAutoClean::qualifyingSmartPlan(plan, 90, kNow));
    // Fixes the age at two days before kNow, so the one-day setting passes whatever the real clock
    // says.
    setModified(file, daysAgo(2));
    EXPECT_TRUE(LinuxAutoClean::qualifyingSmartPlan(plan, 1, kNow));
    EXPECT_FALSE(LinuxAutoClean::qualifyingSmartPlan(LinuxCleanupPlan{}, 0, kNow));
}

TEST(LinuxAutoClean, ThresholdIsInclusive) {
    TempHome home;
    std::string a = home.write(".npm/a", "x");
    std::string b = home.write(".npm/b", "x");
    // A threshold counts units of 1,000,000,000 bytes: at 10, the first sum of 9,999,999,999 is
    // one byte short and the second is exactly enough.
    LinuxCleanupPlan under{{entry("node.npm", a, 9'999'999'999), entry("node.npm", b, 0)}, {}};
    LinuxCleanupPlan exact{{entry("node.npm", a, 9'999'999'999), entry("node.npm", b, 1)}, {}};
    EXPECT_FALSE(LinuxAutoClean::qualifyingPlan(under, 10, 0, kNow));
    auto qualified = LinuxAutoClean::qualifyingPlan(exact, 10, 0, kNow);
    ASSERT_TRUE(qualified);
    EXPECT_EQ(qualified->entries.size(), 2u);
    // A 0-byte entry is dropped without disqualifying the plan.
    auto smart = LinuxAutoClean::qualifyingSmartPlan(under, 0, kNow);
    ASSERT_TRUE(smart);
    EXPECT_EQ(smart->entries.size(), 1u);
}

TEST(LinuxAutoClean, OneUnsafeEntryDisqualifiesThePlan) {
    TempHome home;
    std::string file = home.write(".npm/a", "x");
    LinuxCleanupEntry appData = entry("node.npm", file, 1);
    appData.allowProtectedContent = true;
    // Each bad entry travels with a good one: if only the bad one were dropped, a plan would still
    // come back and the test would fail.
    for (const auto& bad : {appData, entry("node.pnpm", file, 1), entry("no.such.rule", file, 1),
                            entry("docker.build", file, 1)}) {
        LinuxCleanupPlan plan{{entry("node.npm", file, 1), bad}, {}};
        EXPECT_FALSE(LinuxAutoClean::qualifyingSmartPlan(plan, 0, kNow)) << bad.categoryID;
    }
}

TEST(LinuxAutoClean, AgeFilterAndAgeTest) {
    TempHome home;
    std::string oldFile = home.write(".npm/old", "x");
    std::string oldFolder = home.write(".npm/folder/a/b", "x");
    std::string fresh = home.write(".npm/freshfolder/new", "x");
    home.write(".npm/freshfolder/old", "x");
    home.mkdirs(".npm/empty");
    home.mkdirs(".npm/nested/empty-sub");
    home.write(".npm/withlink/file", "x");
    home.symlink("/nonexistent", ".npm/withlink/link");
    std::string exact = home.write(".npm/exact", "x");
    for (const char* p :
         {".npm/old", ".npm/folder/a/b", ".npm/freshfolder/old", ".npm/withlink/file"}) {
        setModified(home.path(p), daysAgo(40));
    }
    setModified(fresh, daysAgo(1));
    Date cutoff = daysAgo(30);
    // A time exactly at the cutoff, 30 × 86400 s before kNow, counts as old enough.
    setModified(exact, cutoff);

    // One recent file or a link inside makes a folder fail, even beside a 40-day-old file. So does
    // holding no file at all, since nothing then shows its age. A missing path is simply not
    // older.
    const std::vector<std::pair<const char*, bool>> cases = {
        {".npm/old", true},          {".npm/folder", true},         {".npm/exact", true},
        {".npm/freshfolder", false}, {".npm/empty", false},         {".npm/nested", false},
        {".npm/withlink", false},    {".npm/withlink/link", false}, {".npm/missing", false},
    };
    for (const auto& [relative, older] : cases) {
        EXPECT_EQ(LinuxAutoClean::isOlderThan(home.path(relative), cutoff), older) << relative;
    }

    LinuxCleanupPlan plan{
        {entry("node.npm", oldFile, 1), entry("node.npm", home.path(".npm/folder"), 1),
         entry("node.npm", home.path(".npm/freshfolder"), 1)},
        {}};
    // Unlike an unsafe entry, a fresh one is left out by itself, and the other two stay in order.
    auto aged = LinuxAutoClean::qualifyingSmartPlan(plan, 30, kNow);
    ASSERT_TRUE(aged);
    ASSERT_EQ(aged->entries.size(), 2u);
    EXPECT_EQ(aged->entries[1].url, home.path(".npm/folder"));
    // No age test at 0 days: even the fresh folder stays.
    EXPECT_EQ(LinuxAutoClean::qualifyingSmartPlan(plan, 0, kNow)->entries.size(), 3u);
}

}  // namespace
}  // namespace quorvel
