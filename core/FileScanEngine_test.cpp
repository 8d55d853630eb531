/*
 * Runs the scan engine on real files in a temporary home and checks which locations each rule
 * keeps, how selection is settled, and what cancellation leaves behind. Totals and the nesting
 * check use made-up paths instead, since they only look at the rows they are given. Expected sizes
 * are taken from the written files, so the tests do not assume a block size.
 */
#include <gtest/gtest.h>

#include "core/CleanCancellation.hpp"
#include "core/FileScanEngine.hpp"
#include "platform/rt/TaskContext.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Paths = std::vector<std::string>;

// Snapshots report allocated bytes, which need not equal the 7000 or 9000 bytes written, so
// expectations ask for the same measure.
const auto blocks = testing::allocatedBytes;

// The tool and summary are fixed filler; the tests vary only the id, patterns and the two flags.
FileScanRule rule(std::string id, Paths patterns, bool defaultSelected = true,
                  bool actionable = true) {
    return FileScanRule(id, "Tool", "Name of " + id, "Summary", std::move(patterns),
                        defaultSelected, actionable);
}

TEST(FileScanEngine, ChoosesExistingDeNestedLocationsPerRule) {
    TempHome home;
    const std::string h = home.home();
    std::string a = home.write(".cache/a/data", std::string(7000, 'a'));
    std::string b = home.write(".cache/.b/data", std::string(9000, 'b'));
    std::string c = home.write(".cache/c", std::string(5000, 'c'));
    std::string p = home.write("x/p/cache/blob", std::string(6000, 'p'));
    home.mkdirs("x/q");
    std::string outer = home.write("outer/inner/file", std::string(8000, 'o'));
    // The link itself exists but its target does not, so the rule pointing at it must yield no
    // row.
    home.symlink(h + "/gone", "dangling");
    std::string artifact = home.write("code/app/node_modules/pkg/index.js", std::string(4000, 'n'));

    // The pattern would match the folders of t.hidden; it is there to show that a rule with an
    // artifact ignores its patterns.
    FileScanRule withArtifact(
        "project.app", "Projects", "node_modules", "", Paths{"~/.cache/*"}, true, true,
        ProjectArtifact(h + "/code/app/node_modules", h + "/code/app", h + "/code/app"));
    auto snapshots = FileScanEngine::scan(
        {
            rule("t.hidden", {"~/.cache/*"}),
            rule("t.middle", {"~/x/*/cache"}),
            rule("t.missing", {"~/missing/*", "~/x/q/nothing"}),
            rule("t.nested", {"~/outer/inner", "~/outer"}),
            rule("t.dangling", {"~/dangling"}),
            withArtifact,
        },
        {});
    // Six rules give four rows: t.missing and t.dangling have no existing location and leave no
    // empty row behind.
    ASSERT_EQ(snapshots.size(), 4u);

    EXPECT_EQ(snapshots[0].id(), "t.hidden");
    // The wildcard also matches the hidden entry, which comes after the others although "." sorts
    // before letters.
    EXPECT_EQ(snapshots[0].paths(), (Paths{h + "/.cache/a", h + "/.cache/c", h + "/.cache/.b"}));
    EXPECT_EQ(snapshots[0].sizeBytes(), blocks(a) + blocks(b) + blocks(c));

    EXPECT_EQ(snapshots[1].paths(), Paths{h + "/x/p/cache"});
    EXPECT_EQ(snapshots[1].sizeBytes(), blocks(p));

    EXPECT_EQ(snapshots[2].id(), "t.nested");
    // The inner folder is listed first in the rule, yet the outer one replaces it, so the order of
    // patterns does not matter.
    EXPECT_EQ(snapshots[2].paths(), Paths{h + "/outer"});
    EXPECT_EQ(snapshots[2].sizeBytes(), blocks(outer));

    EXPECT_EQ(snapshots[3].id(), "project.app");
    EXPECT_EQ(snapshots[3].paths(), Paths{h + "/code/app/node_modules"});
    EXPECT_EQ(snapshots[3].sizeBytes(), blocks(artifact));
    EXPECT_EQ(snapshots[3].rule().name, "node_modules");
}

// The rules share one folder, so only flags and choices can make the rows differ. It also shows
// that scan() does not merge rules with the same location: five rules give five rows.
TEST(FileScanEngine, SelectionFollowsChoicesDefaultsAndActionability) {
    TempHome home;
    home.write("loc/f", "f");
    auto snapshots = FileScanEngine::scan(
        {
            rule("s.default-on", {"~/loc"}, true),
            rule("s.default-off", {"~/loc"}, false),
            rule("s.chosen-off", {"~/loc"}, true),
            rule("s.chosen-on", {"~/loc"}, false),
            rule("s.info", {"~/loc"}, true, false),
        },
        {{"s.chosen-off", false}, {"s.chosen-on", true}, {"s.info", true}, {"s.unknown", true}});
    ASSERT_EQ(snapshots.size(), 5u);
    std::vector<bool> selected;
    for (const auto& s : snapshots) {
        selected.push_back(s.isSelected());
    }
    // In rule order: default on, default off, choice off over default on, choice on over default
    // off, and an informational rule that stays off despite both. The unknown id has no effect.
    EXPECT_EQ(selected, (std::vector<bool>{true, false, false, true, false}));

    EXPECT_FALSE(snapshots[4].selecting(true).isSelected());
    EXPECT_TRUE(snapshots[1].selecting(true).isSelected());
    EXPECT_FALSE(snapshots[0].selecting(false).isSelected());
    EXPECT_EQ(snapshots[0].selecting(false).paths(), snapshots[0].paths());
    // The constructor applies the same rule when a snapshot is built by hand, even without paths.
    EXPECT_FALSE(FileScanSnapshot(snapshots[4].rule(), {}, 1, true).isSelected());
}

TEST(FileScanEngine, CancellationDuringTheThirdRuleKeepsItsPartialSizeAndStops) {
    TempHome home;
    std::vector<FileScanRule> rules;
    for (int r = 1; r <= 5; ++r) {
        // Appended, not summed: g++ 12 at -O3 warns (-Wrestrict) on "literal" + string.
        std::string folder = "r";
        folder += std::to_string(r);
        for (const char* f : {"a", "b", "c"}) {
            home.write(folder + "/" + f, std::string(5000, 'x'));
        }
        rules.push_back(rule("c." + folder, {"~/" + folder}));
    }
    // The files have equal length, so one file's allocation serves as the unit for the sizes
    // below.
    std::int64_t one = blocks(home.path("r1/a"));
    rt::CancellationToken token;
    rt::TaskScope scope(token);
    int entries = 0;
    // The predicate serves as a counter that runs once per entry. It returns false throughout, so
    // the stop comes from the token alone.
    auto snapshots = CleanCancellation::withStopPredicate(
        [&] {
            // Entries 1-3 are r1, 4-6 r2; cancel on the second entry of r3.
            if (++entries == 8) {
                token.cancel();
            }
            return false;
        },
        [&] { return FileScanEngine::scan(rules, {}); });
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0].sizeBytes(), 3 * one);
    EXPECT_EQ(snapshots[1].sizeBytes(), 3 * one);
    EXPECT_EQ(snapshots[2].id(), "c.r3");
    // The eighth entry, during which the token is cancelled, is still counted; the ninth is not.
    // That leaves two of the three files.
    EXPECT_EQ(snapshots[2].sizeBytes(), 2 * one);
    // The token is still cancelled and its scope still open, so a new scan stops before its first
    // rule.
    EXPECT_TRUE(FileScanEngine::scan(rules, {}).empty());
}

// The two actionable rows give 100 + 50 = 150 total and cleanable bytes, of which the selected 100
// count as selected. The informational row asks to be selected, but its 30 bytes appear only as
// informational.
TEST(FileScanEngine, TotalsOfSnapshots) {
    FileScanRule info = rule("t.info", {}, true, false);
    std::vector<FileScanSnapshot> snapshots = {
        FileScanSnapshot(rule("t.a", {}), {"/a"}, 100, true),
        FileScanSnapshot(rule("t.b", {}), {"/b"}, 50, false),
        FileScanSnapshot(info, {"/i"}, 30, true),
    };
    CategoryTotals t = FileScanEngine::totals(snapshots);
    EXPECT_EQ(t, (CategoryTotals{.totalBytes = 150,
                                 .cleanableBytes = 150,
                                 .informationalBytes = 30,
                                 .uninstallBytes = 0,
                                 .selectedBytes = 100}));
    EXPECT_EQ(FileScanEngine::totals({}), CategoryTotals{});
}

// A selected row wholly inside other selected rows is the one a selection
// counts elsewhere; of rows with one location, the first keeps it.
TEST(FileScanEngine, SelectedRowsInsideOtherSelectedRows) {
    struct Row {
        Paths paths;
        bool selected;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<bool> inside;
    };
    // The paths need not exist, because the check compares text only. The cases cover either row
    // order, an unselected outer row, equal paths, a shared name prefix, and rows that lie inside
    // others partly, wholly or not at all.
    for (const Case& c : std::vector<Case>{
             {"a folder in a selected cache",
              {{{"/h/.cache/thumbnails"}, true}, {{"/h/.cache/thumbnails/normal"}, true}},
              {false, true}},
             {"the cache inside a selected folder",
              {{{"/h/.cache/thumbnails"}, true}, {{"/h/.cache"}, true}},
              {true, false}},
             {"the cache not selected",
              {{{"/h/.cache/thumbnails"}, false}, {{"/h/.cache/thumbnails/normal"}, true}},
              {false, false}},
             {"two rows of one folder",
              {{{"/h/a"}, true}, {{"/h/a"}, true}, {{"/h/a/b"}, true}},
              {false, true, true}},
             {"a sibling whose name begins alike",
              {{{"/h/cache"}, true}, {{"/h/cache-old"}, true}},
              {false, false}},
             {"one location of two inside",
              {{{"/h/a"}, true}, {{"/h/a/b", "/h/c"}, true}},
              {false, false}},
             {"each location inside another row",
              {{{"/h/a"}, true}, {{"/h/c"}, true}, {{"/h/a/b", "/h/c/d"}, true}},
              {false, false, true}},
             {"a row without locations", {{{"/h/a"}, true}, {{}, true}}, {false, false}},
         }) {
        std::vector<FileScanEngine::Located> located;
        for (const Row& row : c.rows) {
            // Located only points at the paths, so they must outlive the call; here they belong to
            // the case being looped over.
            located.push_back({&row.paths, row.selected});
        }
        EXPECT_EQ(FileScanEngine::selectedInsideOthers(located), c.inside) << c.name;
    }
}

}  // namespace
}  // namespace quorvel
