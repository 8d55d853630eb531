/*
 * Drives a ScanDashboardModel through a RecordingDashboard: a test puts rows or settings in, calls
 * one of the model's questions or actions, and compares ids, totals or flags with literal
 * expectations. Actions such as applySelection return something that is handed to dashboard.record
 * before the state is read again. Much of the checking concerns one rule set shared by selection
 * and accounting: which rows may be cleaned, and how two overlapping Docker rows count. Later
 * tests hold on to values read earlier, to show that a change of rows leaves them as they were.
 */
#include "desktop/main/ScanDashboardModel.hpp"
#include "linux/models/LinuxModelAccounting.hpp"
#include "linux/session/LinuxDashboardSession.hpp"
#include "linux/session/LinuxScanCollection.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "desktop/main/ScanDashboardTesting.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::kGB;
using testing::makeRow;
using testing::makeRule;
using testing::RecordingDashboard;

// Reducing rows to their ids lets one EXPECT_EQ check membership and order together, and a failure
// prints readable names.
std::vector<std::string> ids(const std::vector<LinuxScanRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.id());
    }
    return out;
}

// The same for the row references that project groups hold, so both kinds of result compare
// against plain id lists.
std::vector<std::string> ids(const RowRefs& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.id());
    }
    return out;
}

// Rules carry id as a field where rows offer it as a method, so they need a loop of their own.
std::vector<std::string> ids(const std::vector<FileScanRule>& rules) {
    std::vector<std::string> out;
    for (const auto& rule : rules) {
        out.push_back(rule.id);
    }
    return out;
}

// The ids come in the order of the snapshots, not in the order a selection was asked for, so
// expected lists must follow the rows as they were shown.
std::vector<std::string> selectedIDs(const ScanDashboardModel& model) {
    std::vector<std::string> out;
    for (const auto& row : model.state().snapshots) {
        if (row.isSelected()) {
            out.push_back(row.id());
        }
    }
    return out;
}

// Returns a pointer into the caller's vector, or null when no row has the id. It is good only
// while that vector lives and is not changed.
const LinuxScanRow* find(const std::vector<LinuxScanRow>& rows, const std::string& id) {
    for (const auto& row : rows) {
        if (row.id() == id) {
            return &row;
        }
    }
    return nullptr;
}

// The first block reads a model nobody has configured; the later ones overwrite the raw text
// fields, which are parsed at the time of the question.
TEST(ScanDashboardModelTest, SettingsReadAsTheirDefaultsAndPathListsSplitOnSemicolons) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    EXPECT_EQ(model.state().rescanIntervalMinutes, 15);
    EXPECT_EQ(model.cleanupMode(), CleanupMode::trash);
    EXPECT_EQ(model.state().notifyThresholdGB, 5);
    EXPECT_TRUE(model.configuredExcludedPaths().empty());

    // Splitting on semicolons gives "  /a/one ", an empty piece, "\n/b two\t" and two more empty
    // ones. Blanks, tabs and newlines go from the ends only, so "/b two" keeps its inner space,
    // and the empty pieces are dropped.
    model.stateForTesting().projectRootPathsText = "  /a/one ;;\n/b two\t;;";
    model.stateForTesting().customFoldersText = "~/x";
    // A list of nothing but blanks and separators must read as empty, not as one entry with an
    // empty path.
    model.stateForTesting().excludedPathsText = " ; ";
    EXPECT_EQ(model.configuredProjectRoots(), (std::vector<std::string>{"/a/one", "/b two"}));
    EXPECT_EQ(model.configuredCustomFolders(), (std::vector<std::string>{"~/x"}));
    EXPECT_TRUE(model.configuredExcludedPaths().empty());

    // The names match exactly, case included: "Large" and the empty string are unknown and fall
    // back to a scale of 1.0 like "medium".
    for (const auto& [preference, scale] : std::vector<std::pair<std::string, double>>{
             {"medium", 1.0}, {"large", 1.2}, {"extraLarge", 1.4}, {"Large", 1.0}, {"", 1.0}}) {
        model.stateForTesting().fontSizePreference = preference;
        EXPECT_DOUBLE_EQ(model.fontScale(), scale) << preference;
    }
}

TEST(ScanDashboardModelTest, SettingsComeFromTheStoreWithDefaultsForAbsentKeys) {
    testing::TempHome home;
    SettingsStore store(home.path("settings.json"));
    // Only some keys are written. The notification threshold and the font size are left out on
    // purpose of the check further down, which expects 5 and "medium" for them.
    store.set(settings::rescanIntervalMinutes, std::int64_t{5});
    store.set(settings::linuxExcludedPathsText, std::string("/a; /b"));
    store.set(settings::debugLogsEnabled, true);
    // Puts text under a key that is otherwise read as a bool, so decoding it has to fail.
    store.setPersisted<std::string>(settings::moveToTrash, "not a bool");
    RecordingDashboard dashboard;
    // The cleaning mode is given the same store as readSettings, so the mode asked for below is
    // answered in the presence of the undecodable value.
    dashboard.model.services.cleaningMode =
        std::make_shared<LinuxCleaningMode>(store, LinuxCleaningMode::Services{});
    dashboard.model.readSettings(store);
    EXPECT_EQ(dashboard.model.state().rescanIntervalMinutes, 5);
    EXPECT_EQ(dashboard.model.configuredExcludedPaths(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(dashboard.model.state().verboseLogging);
    // An undecodable value reads as the default.
    EXPECT_EQ(dashboard.model.cleanupMode(), CleanupMode::trash);
    // These two keys were never set, so they show the defaults surviving a read of a store that
    // holds other keys.
    EXPECT_EQ(dashboard.model.state().notifyThresholdGB, 5);
    EXPECT_EQ(dashboard.model.state().fontSizePreference, "medium");
}

// Exclusion is decided on real folders, links resolved on both sides.
TEST(ScanDashboardModelTest, FilteredRulesLeaveOutRulesTouchingAnExcludedFolder) {
    // The rules name their folders with a tilde while the excluded entries are absolute paths
    // under this home, so the cases depend on the tilde resolving to the temporary folder.
    testing::TempHome home;
    // pip and pipx stand side by side so that the pattern "~/.cache/pi*" matches both, and so that
    // "pi" is a prefix of both names without being a folder.
    home.mkdirs(".cache/pip/http");
    home.mkdirs(".cache/pipx");
    home.mkdirs("data/real");
    // The link stands in .cache but leads to data/real, which gives its rule two places at which
    // an exclusion can touch it.
    home.symlink(home.path("data/real"), ".cache/linked-tool");
    home.symlink(home.path(".cache"), "cache-link");

    // no.match has a pattern that finds nothing on disk, so no exclusion can touch it and it stays
    // in each expected list.
    const std::vector<FileScanRule> rules = {
        makeRule("python.pip", "Python", true, true, {"~/.cache/pip"}),
        makeRule("linked.tool", "Linked", true, true, {"~/.cache/linked-tool"}),
        makeRule("glob.caches", "Glob", true, true, {"~/.cache/pi*"}),
        makeRule("no.match", "Glob", true, true, {"~/.nothing/*"}),
    };
    struct Case {
        // The text as a user would type it into the setting; pathList turns it into entries below.
        std::string excluded;
        std::vector<std::string> kept;
    };
    // A pattern rule goes as soon as one of its matches is touched: excluding .cache/pip drops
    // glob.caches even though pipx is untouched. linked.tool goes with .cache, where the link
    // stands, and also with data, where it leads.
    const std::vector<Case> cases = {
        {"", {"python.pip", "linked.tool", "glob.caches", "no.match"}},
        // Only absolute entries count: a tilde entry excludes nothing.
        {"~/.cache", {"python.pip", "linked.tool", "glob.caches", "no.match"}},
        {home.path(".cache"), {"no.match"}},                           // inside
        {home.path(".cache/pip"), {"linked.tool", "no.match"}},        // equal
        {home.path(".cache/pip/http"), {"linked.tool", "no.match"}},   // the rule holds it
        {home.path(".cache/pip") + "/", {"linked.tool", "no.match"}},  // trailing separator
        // A common prefix that is not a folder boundary.
        {home.path(".cache/pi"), {"python.pip", "linked.tool", "glob.caches", "no.match"}},
        // The rule's location is a link into the excluded folder.
        {home.path("data"), {"python.pip", "glob.caches", "no.match"}},
        // The excluded entry itself is a link.
        {home.path("cache-link/pip"), {"linked.tool", "no.match"}},
        {home.path("cache-link/../.cache/pipx"), {"python.pip", "linked.tool", "no.match"}},
    };
    for (const auto& c : cases) {
        // Uses the splitting of the settings themselves, so the empty text becomes an empty list
        // and excludes nothing.
        const std::vector<std::string> excluded = settings::pathList(c.excluded);
        EXPECT_EQ(ids(LinuxScanCollection::filteredRules(rules, excluded)), c.kept) << c.excluded;
    }
}

// The dangling images are part of what docker.images reports, so adding both rows would count them
// twice. Accounting takes the dangling bytes out of the images row when the dangling row is
// selected, and leaves the dangling row out when it is not.
TEST(ScanDashboardModelTest, AccountingCountsTheOverlappingImageRowsOnce) {
    struct Case {
        std::string name;
        std::vector<FileScanSnapshot> rows;
        // id -> (bytes, selected) of the accounting rows, in order
        std::vector<std::tuple<std::string, std::int64_t, bool>> expected;
    };
    // In the first case 5 GB less 2 GB leaves 3 GB, and the two rows again sum to 5 GB. In the
    // second, 5 less 6 would be negative, so the images row stops at 0. In the last, java.maven
    // and info.only are selected going in but come out unselected, with their bytes still counted.
    const std::vector<Case> cases = {
        {"dangling selected, smaller than the images",
         {makeRow("docker.images", "Docker", 5 * kGB, false),
          makeRow("docker.dangling", "Docker", 2 * kGB, true)},
         {{"docker.images", 3 * kGB, false}, {"docker.dangling", 2 * kGB, true}}},
        {"dangling selected, larger than the images",
         {makeRow("docker.images", "Docker", 5 * kGB, false),
          makeRow("docker.dangling", "Docker", 6 * kGB, true)},
         {{"docker.images", 0, false}, {"docker.dangling", 6 * kGB, true}}},
        {"dangling unselected",
         {makeRow("docker.images", "Docker", 5 * kGB, true),
          makeRow("docker.dangling", "Docker", 9 * kGB, false)},
         {{"docker.images", 5 * kGB, true}}},
        {"no dangling row; rows that may not be cleaned count unselected",
         {makeRow("docker.images", "Docker", 5 * kGB, true),
          makeRow("java.maven", "Java", 1 * kGB, true),
          makeRow("info.only", "Info", 1 * kGB, true, true, false),
          makeRow("node.npm", "Node.js", 7, true)},
         {{"docker.images", 5 * kGB, true},
          {"java.maven", 1 * kGB, false},
          {"info.only", 1 * kGB, false},
          {"node.npm", 7, true}}},
    };
    for (const auto& c : cases) {
        RecordingDashboard dashboard;
        dashboard.show(c.rows);
        // Collecting whole tuples before comparing means that a missing row, an extra row and a
        // wrong order fail as surely as a wrong figure.
        std::vector<std::tuple<std::string, std::int64_t, bool>> got;
        for (const auto& row : dashboard.model.accountingSnapshots()) {
            got.emplace_back(row.id(), row.sizeBytes(), row.isSelected());
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// A row counts when its id is "model." followed by at least one character, it is selected, and it
// is actionable. The cases break one of these conditions at a time.
TEST(ScanDashboardModelTest, HasSelectedModelNeedsASelectedCleanableModelRow) {
    struct Case {
        std::vector<FileScanSnapshot> rows;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{makeRow("model.llama", "Ollama", 10, true)}, true},
        {{makeRow("model.llama", "Ollama", 10, false)}, false},
        {{makeRow("node.npm", "Node.js", 10, true)}, false},
        {{makeRow("model.", "Ollama", 10, true)}, false},  // no model id
        {{makeRow("model.llama", "Ollama", 10, true, true, false)}, false},
    };
    for (const auto& c : cases) {
        RecordingDashboard dashboard;
        dashboard.show(c.rows);
        // The message names the first row, and calling front() on an empty vector is undefined, so
        // the case without rows has a word of its own.
        EXPECT_EQ(dashboard.model.hasSelectedModel(), c.expected)
            << (c.rows.empty() ? "none" : c.rows.front().id());
    }
}

// java.maven starts out selected although it may not be cleaned. Unselecting everything passes
// over such rows instead of clearing them, so it is the one id left.
TEST(ScanDashboardModelTest, UnselectAllSparesRowsThatMayNotBeCleaned) {
    RecordingDashboard dashboard;
    dashboard.show({makeRow("node.npm", "Node.js", 1, true), makeRow("java.maven", "Java", 1, true),
                    makeRow("python.pip", "Python", 1, true)});
    dashboard.record(dashboard.model.selectAll(false));
    EXPECT_EQ(selectedIDs(dashboard.model), (std::vector<std::string>{"java.maven"}));
    // Two rows changed, but the revision rises from 0 to 1: it counts changes of the selection,
    // not rows.
    EXPECT_EQ(dashboard.model.state().estimate.revision, 1);
}

// A request is first reduced to rows that exist, may be cleaned and are not yet selected. Nothing
// left means no change at all; only safe rows left means they are selected at once; a caution row
// among them puts the whole request on hold behind a warning.
TEST(ScanDashboardModelTest, RequestSelectionAsksBeforeRiskyRowsAndIgnoresNoOps) {
    const std::vector<FileScanSnapshot> rows = {
        makeRow("node.npm", "Node.js", 1, false),             // safe
        makeRow("node.npx", "Node.js", 1, false, false),      // caution
        makeRow("python.pip", "Python", 1, true),             // already selected
        makeRow("java.maven", "Java", 1, false),              // high
        makeRow("info.only", "Info", 1, false, true, false),  // not actionable
    };
    struct Case {
        std::string name;
        std::vector<std::string> request;
        std::vector<std::string> selected;
        bool warning;
        std::int64_t revision;
    };
    // In the first case each id falls out for a different reason: already selected, high risk, not
    // actionable, unknown. In the last, node.npm is safe but stays unselected too, since the
    // request is answered as a whole and not in parts.
    const std::vector<Case> cases = {
        {"nothing to do",
         {"python.pip", "java.maven", "info.only", "missing"},
         {"python.pip"},
         false,
         0},
        {"safe rows only", {"node.npm"}, {"node.npm", "python.pip"}, false, 1},
        {"a caution row asks first", {"node.npm", "node.npx", "missing"}, {"python.pip"}, true, 0},
    };
    for (const auto& c : cases) {
        RecordingDashboard dashboard;
        dashboard.show(rows);
        dashboard.record(dashboard.model.requestSelection(c.request));
        EXPECT_EQ(selectedIDs(dashboard.model), c.selected) << c.name;
        EXPECT_EQ(dashboard.model.showingSelectionWarning(), c.warning) << c.name;
        // The pending warning holds the ids exactly as asked, "missing" included, and value_or
        // makes an absent warning compare like an empty list.
        EXPECT_EQ(dashboard.model.state().selectionWarning.value_or(std::vector<std::string>{}),
                  c.warning ? c.request : std::vector<std::string>{})
            << c.name;
        // The revision moves only when the selection did, so a request that is merely waiting for
        // an answer leaves it at 0.
        EXPECT_EQ(dashboard.model.state().estimate.revision, c.revision) << c.name;
    }
}

// Selecting either Docker image row unselects the other. When one request names both,
// docker.images wins, even with docker.dangling listed first.
TEST(ScanDashboardModelTest, TheTwoImageRowsAreNeverSelectedTogether) {
    struct Case {
        std::string name;
        bool imagesBefore;
        bool danglingBefore;
        std::vector<std::string> request;
        bool selected;
        std::vector<std::string> expected;
    };
    // The last case starts from both rows selected, a state that selecting could not have
    // produced, to show that unselecting one row does nothing to the other.
    const std::vector<Case> cases = {
        {"dangling after images", true, false, {"docker.dangling"}, true, {"docker.dangling"}},
        {"images after dangling", false, true, {"docker.images"}, true, {"docker.images"}},
        {"both at once",
         false,
         false,
         {"docker.dangling", "docker.images"},
         true,
         {"docker.images"}},
        {"unselecting images leaves dangling",
         true,
         true,
         {"docker.images"},
         false,
         {"docker.dangling"}},
    };
    for (const auto& c : cases) {
        RecordingDashboard dashboard;
        dashboard.show({makeRow("docker.images", "Docker", 5, c.imagesBefore),
                        makeRow("docker.dangling", "Docker", 2, c.danglingBefore)});
        // applySelection sets the rows directly in either direction, without the question that
        // requestSelection may put first.
        dashboard.record(dashboard.model.applySelection(c.request, c.selected));
        EXPECT_EQ(selectedIDs(dashboard.model), c.expected) << c.name;
        // Switching from one image row to the other changes two rows, yet it is one change of the
        // selection and raises the revision once.
        EXPECT_EQ(dashboard.model.state().estimate.revision, 1) << c.name;
    }
}

// The state compares selected rows with the rows that count for the tool. Dangling images and rows
// that may not be cleaned do not count, so being selected does not help them.
TEST(ScanDashboardModelTest, ToolTriStateCountsOnlySelectableRowsOtherThanDangling) {
    struct Case {
        std::string name;
        std::vector<FileScanSnapshot> rows;
        LinuxTriState expected;
    };
    // With no counted row the answer is none, not all, although "every counted row is selected"
    // would hold trivially. The second and third cases reach that point with selected rows
    // present.
    const std::vector<Case> cases = {
        {"no rows", {}, LinuxTriState::none},
        {"only dangling, selected",
         {makeRow("docker.dangling", "T", 1, true)},
         LinuxTriState::none},
        {"only rows that may not be cleaned",
         {makeRow("java.maven", "T", 1, true), makeRow("x.info", "T", 1, false, true, false)},
         LinuxTriState::none},
        {"one of two",
         {makeRow("a.one", "T", 1, true), makeRow("a.two", "T", 1, false)},
         LinuxTriState::partial},
        {"both",
         {makeRow("a.one", "T", 1, true), makeRow("a.two", "T", 1, true)},
         LinuxTriState::all},
        {"other tools do not count",
         {makeRow("a.one", "T", 1, true), makeRow("b.one", "Other", 1, false)},
         LinuxTriState::all},
    };
    for (const auto& c : cases) {
        RecordingDashboard dashboard;
        dashboard.show(c.rows);
        EXPECT_EQ(dashboard.model.toolTriState("T"), c.expected) << c.name;
    }
}

TEST(ScanDashboardModelTest, ToolFiguresComeFromTheAccountingRows) {
    RecordingDashboard dashboard;
    dashboard.show({makeRow("a.one", "A", 5 * kGB, false), makeRow("b.one", "B", 9 * kGB, false),
                    makeRow("docker.images", "C", 9 * kGB, false),
                    makeRow("docker.dangling", "C", 4 * kGB, true),
                    makeRow("d.one", "D", 1 * kGB, true), makeRow("a.two", "A", 0, true)});
    ScanDashboardModel& model = dashboard.model;
    EXPECT_EQ(model.toolNames(), (std::vector<std::string>{"A", "B", "C", "D"}));
    // C counts the images once: 5 GB of the rest plus the 4 GB dangling.
    EXPECT_EQ(model.toolTotal("C"), 9 * kGB);
    // At most three tools are listed, so D with 1 GB is left out. B and C tie at 9 GB and keep the
    // order they have in toolNames.
    EXPECT_EQ(model.largestTools(), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(model.toolSizes("C"),
              ScanDashboardModel::format(4 * kGB) + " / " + ScanDashboardModel::format(9 * kGB));
    // The check above uses format on both sides and would miss a change in it, so the text is
    // spelled out once. Number and unit are joined by a non-breaking space.
    EXPECT_EQ(model.toolSizes("C"), "4.0\u00A0GB / 9.0\u00A0GB");
    // An unknown tool reads as 0 bytes and is not an error.
    EXPECT_EQ(model.toolTotal("missing"), 0);
}

// The header's and the cards' figures are taken without copying the rows;
// they are the accounting rows' figures all the same.
TEST(ScanDashboardModelTest, TotalsAreThoseOfTheAccountingRows) {
    // Each model refers to 3 GB of "shared" and 1 GB of its own, which matches the 4 GB on its row
    // below. Adding up the two rows gives 8 GB, while the distinct blobs come to 5 GB, so the
    // inventory matters to the totals.
    LocalModelInventory inventory;
    for (const char* id : {"ollama:a", "ollama:b"}) {
        LocalModel model;
        model.id = id;
        model.referencedBlobs = {{"shared", 3 * kGB}, {std::string("own-") + id, 1 * kGB}};
        inventory.models.push_back(model);
    }
    // The mix covers the ways a row can count: selected, selected but not cleanable (java.maven),
    // not actionable (x.info), and two models sharing a blob of which only one is selected.
    const std::vector<FileScanSnapshot> common = {
        makeRow("a.one", "A", 5 * kGB, true), makeRow("java.maven", "A", 2 * kGB, true),
        makeRow("x.info", "A", 7 * kGB, false, true, false),
        makeRow("model.ollama:a", "Ollama", 4 * kGB, true),
        makeRow("model.ollama:b", "Ollama", 4 * kGB, false)};
    struct Case {
        std::string name;
        std::vector<FileScanSnapshot> more;
        bool withInventory;
    };
    // Both positions of the dangling row are tried, as it changes which rows the accounting
    // yields. The last case has neither Docker rows nor an inventory.
    const std::vector<Case> cases = {
        {"dangling selected",
         {makeRow("docker.images", "Docker", 5 * kGB, true),
          makeRow("docker.dangling", "Docker", 2 * kGB, true)},
         true},
        {"dangling unselected",
         {makeRow("docker.images", "Docker", 5 * kGB, true),
          makeRow("docker.dangling", "Docker", 2 * kGB, false)},
         true},
        {"no inventory", {}, false},
    };
    for (const auto& c : cases) {
        RecordingDashboard dashboard;
        std::vector<FileScanSnapshot> rows = common;
        rows.insert(rows.end(), c.more.begin(), c.more.end());
        dashboard.show(rows);
        ScanDashboardModel& model = dashboard.model;
        // One of them read from the last scan's cache.
        model.stateForTesting().snapshots.push_back(
            LinuxCachedSnapshot(makeRule("b.cached", "A"), {}, 1 * kGB, true));
        // withInventory returns a new set of rows with the inventory beside them, so the result
        // has to be assigned back to the state.
        if (c.withInventory) {
            model.stateForTesting().snapshots = model.state().snapshots.withInventory(inventory);
        }
        // The expected figures take the long way round: copy the accounting rows, then have
        // LinuxModelAccounting total them with the same inventory the model has. An empty tool
        // name takes in the rows of every tool.
        auto accounted = [&](const std::string& tool) {
            std::vector<FileScanSnapshot> figures;
            for (const auto& row : model.accountingSnapshots()) {
                if (tool.empty() || row.rule().tool == tool) {
                    figures.push_back(FileScanSnapshot(row.rule(), row.paths(), row.sizeBytes(),
                                                       row.isSelected()));
                }
            }
            return LinuxModelAccounting::totals(figures, model.state().snapshots.inventory());
        };
        auto check = [&](const std::string& when) {
            EXPECT_EQ(model.totals(), accounted("")) << c.name << when;
            // In the case without Docker rows the long way yields zeros for "Docker", and the
            // model must agree.
            for (const std::string tool : {"A", "Ollama", "Docker"}) {
                const LinuxScanTotals expected = accounted(tool);
                EXPECT_EQ(model.toolTotal(tool), expected.totalBytes)
                    << c.name << " " << tool << when;
                EXPECT_EQ(model.toolSizes(tool),
                          ScanDashboardModel::format(expected.selectedBytes) + " / " +
                              ScanDashboardModel::format(expected.totalBytes))
                    << c.name << " " << tool << when;
            }
        };
        // The same questions are put three times with no change between them, so that a first
        // answer and any later answer given from kept totals are held to the same figures.
        check("");
        check(", kept");
        check(", kept and asked again");
    }
}

// The totals are kept with the rows they are made of: a change of rows is a
// new value with totals of its own, seen at once, and a copy of the rows as
// they were keeps theirs.
TEST(ScanDashboardModelTest, TotalsAreKeptWithTheRowsTheyAreMadeOf) {
    // Starts with 5 GB selected out of 7 GB, then changes the rows in two ways: by adding one and
    // by selecting one.
    RecordingDashboard dashboard;
    dashboard.show({makeRow("a.one", "A", 5 * kGB, true), makeRow("a.two", "A", 2 * kGB, false)});
    ScanDashboardModel& model = dashboard.model;
    EXPECT_EQ(model.totals().selectedBytes, 5 * kGB);
    EXPECT_EQ(model.toolSizes("A"),
              ScanDashboardModel::format(5 * kGB) + " / " + ScanDashboardModel::format(7 * kGB));
    // The copy is taken after the totals have been asked for, when there may already be kept
    // figures. The row added next must neither alter those of the copy nor be answered with them.
    const ShownRows before = model.state().snapshots;
    model.stateForTesting().snapshots.push_back(makeRow("a.three", "A", 1 * kGB, true));
    EXPECT_EQ(before.totals(std::nullopt).selectedBytes, 5 * kGB);
    // The new row is selected, so the selected bytes go from 5 to 6 GB and the tool's total from 7
    // to 8 GB.
    EXPECT_EQ(model.totals().selectedBytes, 6 * kGB);
    EXPECT_EQ(model.toolTotal("A"), 8 * kGB);
    // Selecting a.two adds its 2 GB to the 6 GB already selected. All rows of the tool are then
    // selected, so both halves of its figure read 8 GB.
    dashboard.record(model.applySelection({"a.two"}, true));
    EXPECT_EQ(model.totals().selectedBytes, 8 * kGB);
    EXPECT_EQ(model.toolSizes("A"),
              ScanDashboardModel::format(8 * kGB) + " / " + ScanDashboardModel::format(8 * kGB));
}

// Ranking goes by the quick-clean bytes and not by row size: the rows all have the same size here.
TEST(ScanDashboardModelTest, OpportunitiesAreTheSafeRowsWithMostQuickCleanBytes) {
    RecordingDashboard dashboard;
    dashboard.show({makeRow("a.one", "A", 1, false), makeRow("a.two", "A", 1, false),
                    makeRow("a.caution", "A", 1, false, false), makeRow("a.zero", "A", 1, false),
                    makeRow("a.three", "A", 1, false), makeRow("a.four", "A", 1, false)});
    ScanDashboardModel& model = dashboard.model;
    // Until quick-clean figures have arrived no row qualifies, however many safe rows are shown.
    EXPECT_TRUE(model.opportunities().empty());
    // The map is keyed by row id. a.caution has the most bytes but is not safe, and a.zero has
    // nothing to clean. a.two and a.three tie at 30 and keep row order, since by id a.three would
    // lead. The limit of three then cuts off a.four with 5.
    model.stateForTesting().quickReadyByCategory = {{"a.one", 10},      {"a.two", 30},
                                                    {"a.caution", 500}, {"a.zero", 0},
                                                    {"a.three", 30},    {"a.four", 5}};
    EXPECT_EQ(ids(model.opportunities()), (std::vector<std::string>{"a.two", "a.three", "a.one"}));
}

TEST(ScanDashboardModelTest, ProjectRowsGroupByProjectRootLargestFirst) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    // The three projects differ in where their display data comes from: the artifact on the rule,
    // data kept beside the rows, or neither.
    const ProjectArtifact web("/p/web/node_modules", "/p/web", "/p/web");
    const FileScanRule webRule("project./p/web/node_modules", "Project Artifacts", "node_modules",
                               "hint", {web.path}, false, true, web);
    // Restored from the cache: no artifact on the rule, display data beside it.
    const FileScanRule cachedRule("project./p/api/build", "Project Artifacts", "build",
                                  "Used recently.", {"/p/api/build"}, false, false);
    // Neither artifact nor display data.
    const FileScanRule bareRule("project./p/lib/.venv", "Project Artifacts", "venv", "hint",
                                {"/p/lib/.venv"}, false);
    LinuxProjectDisplay cachedDisplay;
    cachedDisplay.projectRootPath = "/p/api";
    cachedDisplay.relativePath = "build";
    cachedDisplay.isDependency = true;
    // The display data is put in before the rows and must outlast the assignment that follows,
    // which replaces the rows. Without it the cached row would have no project root to group
    // under.
    model.stateForTesting().snapshots =
        model.state().snapshots.withProjectMeta({{"project./p/api/build", cachedDisplay}});
    // Sizes of 10, 50 and 30 are given out of order, so the groups must be sorted to come out as
    // api, lib, web. node.npm is by far the largest row but belongs to no project and must form no
    // group.
    model.stateForTesting().snapshots = {
        LinuxScanRow(FileScanSnapshot(webRule, {web.path}, 10, false)),
        LinuxScanRow(makeRow("node.npm", "Node.js", 1000, true)),
        LinuxScanRow(LinuxCachedSnapshot(cachedRule, {"/p/api/build"}, 50, false)),
        LinuxScanRow(FileScanSnapshot(bareRule, {"/p/lib/.venv"}, 30, false)),
    };

    const auto groups = model.artifactGroups();
    // An assertion, since the checks below index into the groups and would read past the end of a
    // shorter list.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].id, "/p/api");
    // With neither an artifact nor display data, the artifact's own path stands in for the project
    // root.
    EXPECT_EQ(groups[1].id, "/p/lib/.venv");
    EXPECT_EQ(groups[2].id, "/p/web");
    EXPECT_EQ(ids(groups[2].rows), (std::vector<std::string>{"project./p/web/node_modules"}));

    EXPECT_TRUE(model.projectIsDependency(groups[0].rows[0]));  // the cached flag
    EXPECT_TRUE(model.projectIsDependency(groups[1].rows[0]));  // ends in .venv
    EXPECT_TRUE(model.projectIsDependency(groups[2].rows[0]));
    EXPECT_EQ(model.projectRelativePath(groups[0].rows[0]), "build");
    // For the bare rule the fallback is the rule's title "venv", not the folder name ".venv" at
    // the end of its path.
    EXPECT_EQ(model.projectRelativePath(groups[1].rows[0]), "venv");
    EXPECT_EQ(model.projectRelativePath(groups[2].rows[0]), "node_modules");

    // Without rows there is no hint to quote, so a general sentence is given; with rows the reason
    // is the hint of the rule.
    EXPECT_EQ(ScanDashboardModel::protectedReason({}), "Protected from cleanup.");
    EXPECT_EQ(ScanDashboardModel::protectedReason(groups[0].rows), "Used recently.");

    // The first call opens the project and the second closes it again, and each counts as one
    // disclosure change.
    dashboard.record(model.toggleProject("/p/web"));
    EXPECT_EQ(model.state().expandedProjects, (std::set<std::string>{"/p/web"}));
    dashboard.record(model.toggleProject("/p/web"));
    EXPECT_TRUE(model.state().expandedProjects.empty());
    EXPECT_EQ(dashboard.disclosureCalls, 2);
}

// A render asks for the groups several times over: grouped once per change of
// the rows, and groups a render handed out stay readable after the change.
TEST(ScanDashboardModelTest, ProjectGroupsAreKeptUntilTheRowsChange) {
    RecordingDashboard dashboard;
    ScanDashboardModel& model = dashboard.model;
    // Builds a project row with its artifact on the rule, so that grouping needs no display data
    // beside the rows. The artifact is the "target" folder directly under the root.
    auto project = [](const std::string& root, std::int64_t bytes) {
        const ProjectArtifact artifact(root + "/target", root, root);
        return LinuxScanRow(
            FileScanSnapshot(FileScanRule("project." + artifact.path, "Project Artifacts", "target",
                                          "hint", {artifact.path}, false, true, artifact),
                             {artifact.path}, bytes, false));
    };
    model.stateForTesting().snapshots = {project("/p/web", 10),
                                         LinuxScanRow(makeRow("node.npm", "Node.js", 5, true)),
                                         project("/p/api", 50)};
    // Holding this result through the rest of the test is the point: it is compared with later
    // answers and read again after its rows are gone.
    const auto first = model.projectGroups();
    EXPECT_EQ(model.projectGroups(), first);
    // Comparing addresses shows that artifactGroups gives out the kept groups themselves and not
    // an equal copy.
    EXPECT_EQ(&model.artifactGroups(), &first->groups);
    ASSERT_EQ(first->groups.size(), 2u);
    EXPECT_EQ(first->groups[0].id, "/p/api");
    // projectRows keeps the order of the snapshots, web before api, where the groups put the
    // larger api first.
    EXPECT_EQ(ids(model.projectRows()),
              (std::vector<std::string>{"project./p/web/target", "project./p/api/target"}));
    // What the card shows of them all comes with them.
    EXPECT_EQ(first->selectable, 2);
    EXPECT_EQ(first->selected, 0);
    // 10 + 50 bytes, all of it build output, as "target" is not a dependency folder. The largest
    // figure is that of one project, 50.
    EXPECT_EQ(first->buildBytes, 60);
    EXPECT_EQ(first->dependencyBytes, 0);
    EXPECT_EQ(first->largestBytes, 50);

    // Other rows changing leave the projects as they were grouped.
    dashboard.record(model.applySelection({"node.npm"}, false));
    // Asked twice, so that both the first look after the change and the next one must find the
    // kept groups still good.
    EXPECT_EQ(model.projectGroups(), first);
    EXPECT_EQ(model.projectGroups(), first);

    // Selecting a project row changes what a group shows, so this time the groups have to be made
    // anew. web is at index 1 because its 10 bytes rank below the 50 of api.
    dashboard.record(model.applySelection({"project./p/web/target"}, true));
    const auto selected = model.projectGroups();
    EXPECT_NE(selected, first);
    ASSERT_EQ(selected->groups.size(), 2u);
    EXPECT_TRUE(selected->groups[1].rows[0].isSelected());
    EXPECT_EQ(selected->selected, 1);
    EXPECT_FALSE(first->groups[1].rows[0].isSelected());  // as it was shown

    // At 500 bytes the new project must go to the front, ahead of api, which shows that the order
    // is worked out again as well.
    model.stateForTesting().snapshots.push_back(project("/p/big", 500));
    EXPECT_EQ(model.artifactGroups().front().id, "/p/big");
    EXPECT_EQ(selected->groups.size(), 2u);
    // An empty set of rows is a change like any other and must not be answered with the groups of
    // the rows before.
    model.stateForTesting().snapshots.clear();
    EXPECT_TRUE(model.artifactGroups().empty());
    EXPECT_TRUE(model.projectRows().empty());
    EXPECT_EQ(first->groups[0].rows.front().id(), "project./p/api/target");
}

// Selecting a row restored from the cache must change its selected flag alone. Turning it into a
// freshly scanned row would lose the fact that its figures are old.
TEST(ScanDashboardModelTest, SelectionOfCachedRowsKeepsThemCached) {
    RecordingDashboard dashboard;
    dashboard.model.stateForTesting().snapshots = {
        LinuxScanRow(LinuxCachedSnapshot(makeRule("node.npm", "Node.js"), {"~/.npm"}, 5, false))};
    dashboard.record(dashboard.model.requestSelection({"node.npm"}));
    // Asserted first because the checks below take the row at index 0, which needs the list to be
    // non-empty.
    ASSERT_NE(find(dashboard.model.state().snapshots, "node.npm"), nullptr);
    EXPECT_TRUE(dashboard.model.state().snapshots[0].isSelected());
    EXPECT_TRUE(dashboard.model.state().snapshots[0].isCached());
    // The path still has its tilde: selecting neither expands nor rewrites the stored paths.
    EXPECT_EQ(dashboard.model.state().snapshots[0].paths(), (std::vector<std::string>{"~/.npm"}));
}

}  // namespace
}  // namespace quorvel
