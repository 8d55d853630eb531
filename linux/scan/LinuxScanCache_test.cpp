/*
 * Checks the saved-scan cache through its public functions. The writer's tests call save and then
 * look at the file's text, its mode or what load gives back. The reader's tests put hand-written
 * JSON at kCachePath and look at what load makes of it. Each of these works in a TempHome of its
 * own, so no file passes from one test to another. The relativeAge test needs no file, only pairs
 * of dates.
 */
#include "linux/scan/LinuxScanCache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a comparison with
// 0700 or 0600 also fails on those. After a failed stat the zeroed struct gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::vector<FileScanSnapshot> twoRows() {
    // Pattern and scanned path differ on purpose: only patterns are stored, so a loaded row must
    // show "~/.cache/pip" and not "/h/.cache/pip".
    FileScanRule pip("python.pip", "Python", "pip Cache", "Downloaded wheels.", {"~/.cache/pip"},
                     true);
    // With no patterns in the rule, the folder of this row can come back only through the project
    // display.
    FileScanRule project(
        "project.abc", "Project Artifacts", "app · node_modules", "Rebuild.", {}, false, true,
        ProjectArtifact("/w/Projects/app/node_modules", "/w/Projects/app", "/w/Projects/app"));
    return {FileScanSnapshot(pip, {"/h/.cache/pip"}, 4096, true),
            FileScanSnapshot(project, {"/w/Projects/app/node_modules"}, 8192, false)};
}

// Spelled out instead of taken from filePath, so that moving the cache makes the tests that use
// this path fail.
const std::string kCachePath = ".local/state/quorvel/last-scan.json";

TEST(LinuxScanCache, RoundTripKeepsRowsAndProjectDisplayOnly) {
    testing::TempHome home;
    LinuxScanCache::save(twoRows(), Date{700000000.25}, home.home());

    EXPECT_EQ(modeOf(home.path(".local/state")), 0700u);
    EXPECT_EQ(modeOf(home.path(".local/state/quorvel")), 0700u);
    EXPECT_EQ(modeOf(home.path(kCachePath)), 0600u);
    // One compact document, its keys in order, as a dump of it writes it.
    const std::string written = testing::readFile(home.path(kCachePath));
    // Parsing puts an object's keys in sorted order, so this holds only if the text that save
    // joins by hand has "rows" before "savedAt", sorted keys in each row and no spaces.
    EXPECT_EQ(written, nlohmann::json::parse(written).dump());
    // A search backwards from position 0 can match only at the very start, so 0 means the text has
    // this prefix.
    EXPECT_EQ(written.rfind("{\"rows\":[{", 0), 0u) << written;

    auto scan = LinuxScanCache::load(home.home());
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->savedAt.sinceReferenceDate, 700000000.25);
    ASSERT_EQ(scan->snapshots.size(), 2u);
    const auto& pip = scan->snapshots[0];
    EXPECT_EQ(pip.id(), "python.pip");
    EXPECT_EQ(pip.rule().tool, "Python");
    EXPECT_EQ(pip.rule().name, "pip Cache");
    EXPECT_EQ(pip.rule().summary, "Downloaded wheels.");
    EXPECT_TRUE(pip.rule().defaultSelected);
    EXPECT_EQ(pip.paths(), std::vector<std::string>{"~/.cache/pip"});  // not expanded
    EXPECT_EQ(pip.sizeBytes(), 4096);
    EXPECT_TRUE(pip.isSelected());
    const auto& project = scan->snapshots[1];
    EXPECT_FALSE(project.rule().projectArtifact);
    // load takes a row's paths from its stored patterns, and this rule had none.
    EXPECT_TRUE(project.paths().empty());
    EXPECT_EQ(project.sizeBytes(), 8192);

    ASSERT_EQ(scan->projectMeta.size(), 1u);
    LinuxProjectDisplay display = scan->projectMeta.at("project.abc");
    EXPECT_EQ(display.path, "/w/Projects/app/node_modules");
    EXPECT_EQ(display.projectPath, "/w/Projects/app");
    EXPECT_EQ(display.projectRootPath, "/w/Projects/app");
    EXPECT_EQ(display.relativePath, "node_modules");
    EXPECT_TRUE(display.isDependency);
    // The last path component alone decides: "target" is not among the dependency names,
    // "node_modules" is.
    EXPECT_FALSE(LinuxProjectDisplay(ProjectArtifact("/w/p/target", "/w/p", "/w/p")).isDependency);

    // A second save replaces the whole file.
    LinuxScanCache::save({}, Date{1}, home.home());
    // The date is dumped as a double, hence 1.0 and not 1.
    EXPECT_EQ(testing::readFile(home.path(kCachePath)), R"({"rows":[],"savedAt":1.0})");
    scan = LinuxScanCache::load(home.home());
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->snapshots.empty());
    EXPECT_TRUE(scan->projectMeta.empty());
}

TEST(LinuxScanCache, IgnoresXdgStateHome) {
    testing::TempHome home;
    home.env().set("XDG_STATE_HOME", home.path("elsewhere"));
    LinuxScanCache::save(twoRows(), Date{5}, home.home());
    // This alone would also pass if save and load both followed the variable; the check that
    // "elsewhere" was never created rules that out.
    EXPECT_TRUE(LinuxScanCache::load(home.home()));
    struct stat st {};
    EXPECT_NE(::stat(home.path("elsewhere").c_str(), &st), 0);
}

// Text of one complete row. extra goes in before the closing brace, so it must begin with a comma.
// replacing is looked up after that, so it can also cut something out of extra, and only its first
// occurrence changes: row("", "10", "10.5") alters sizeBytes because no earlier "10" exists.
std::string row(const std::string& extra, const std::string& replacing = "",
                const std::string& replacement = "") {
    std::string text =
        R"({"id":"a.b","tool":"T","name":"N","summary":"S","patterns":["/p"],)"
        R"("defaultSelected":true,"isActionable":true,"isSelected":true,"sizeBytes":10)" +
        extra + "}";
    if (!replacing.empty()) {
        // replacing must occur in the text; otherwise find gives npos and replace throws.
        text.replace(text.find(replacing), replacing.size(), replacement);
    }
    return text;
}

TEST(LinuxScanCache, LoadRejectsEveryMalformedFileWhole) {
    testing::TempHome home;
    const std::string project =
        R"(,"project":{"path":"/p","projectPath":"/","projectRootPath":"/","relativePath":"p",)"
        R"("isDependency":false})";
    struct Case {
        const char* what;
        std::string contents;
        bool loads;
    };
    // All rows share the id "a.b", which the reader accepts. At some 140 bytes a row, 50,001 rows
    // come to about 7 MB, far below the 64 MB read cap, so it is the row limit that refuses them.
    auto rows = [&](std::size_t count) {
        std::string text = R"({"savedAt":1,"rows":[)";
        for (std::size_t i = 0; i < count; ++i) {
            text += (i > 0 ? "," : "") + row("");
        }
        return text + "]}";
    };
    // Some outcomes hang on number types. 9223372036854775808 is one more than a signed 64-bit
    // integer holds, so the reader turns it into a double, which sizeBytes refuses just as it
    // refuses 10.5; savedAt takes whole numbers and fractions alike. A null project counts as
    // absent, while null rows leave the file without its required list. In the nesting case the 64
    // arrays stand inside the top object, which makes 65 levels, and levels under an unknown key
    // count too.
    const Case cases[] = {
        {"empty file", "", false},
        // More rows than a scan gives: not a scan's file.
        {"50,000 rows", rows(50000), true},
        {"50,001 rows", rows(50001), false},
        {"not JSON", "last scan", false},
        {"rows missing", R"({"savedAt":1})", false},
        {"savedAt as text", R"({"savedAt":"1","rows":[]})", false},
        {"no rows", R"({"savedAt":1,"rows":[]})", true},
        {"good row", R"({"savedAt":1,"rows":[)" + row("") + "]}", true},
        {"row without isSelected",
         R"({"savedAt":1,"rows":[)" + row("", R"("isSelected":true,)") + "]}", false},
        {"size as text", R"({"savedAt":1,"rows":[)" + row("", "10", R"("10")") + "]}", false},
        {"size as fraction", R"({"savedAt":1,"rows":[)" + row("", "10", "10.5") + "]}", false},
        {"flag as number",
         R"({"savedAt":1,"rows":[)" + row("", "\"isActionable\":true", "\"isActionable\":1") + "]}",
         false},
        {"pattern not text", R"({"savedAt":1,"rows":[)" + row("", R"(["/p"])", "[3]") + "]}",
         false},
        {"project without relativePath",
         R"({"savedAt":1,"rows":[)" + row(project, R"("relativePath":"p",)") + "]}", false},
        {"project null", R"({"savedAt":1,"rows":[)" + row(R"(,"project":null)") + "]}", true},
        {"unknown key", R"({"savedAt":1,"extra":[1],"rows":[)" + row(R"(,"colour":"red")") + "]}",
         true},
        {"top level not an object", "[" + row("") + "]", false},
        {"rows not an array", R"({"savedAt":1,"rows":{}})", false},
        {"rows null", R"({"savedAt":1,"rows":null})", false},
        {"row not an object", R"({"savedAt":1,"rows":[[]]})", false},
        {"row null", R"({"savedAt":1,"rows":[null]})", false},
        {"savedAt a fraction", R"({"savedAt":1.5,"rows":[]})", true},
        {"size past 64 bits",
         R"({"savedAt":1,"rows":[)" + row("", "10", "9223372036854775808") + "]}", false},
        {"patterns null", R"({"savedAt":1,"rows":[)" + row("", R"(["/p"])", "null") + "]}", false},
        {"project not an object", R"({"savedAt":1,"rows":[)" + row(R"(,"project":[])") + "]}",
         false},
        // Of two equal keys the last holds, and each must have the key's type.
        {"a later key replaces a good one",
         R"({"savedAt":1,"rows":[)" + row(R"(,"sizeBytes":5)") + "]}", true},
        {"a bad value a later one would replace",
         R"({"savedAt":1,"rows":[)" + row(R"(,"sizeBytes":"x","sizeBytes":5)") + "]}", false},
        {"a later null replaces a good one",
         R"({"savedAt":1,"rows":[)" + row(R"(,"name":null)") + "]}", false},
        {"unknown keys nest as they like",
         R"({"savedAt":1,"x":{"rows":[1],"a":[{"b":[[]]}]},"rows":[)" +
             row(R"(,"project":null,"more":{"id":7,"patterns":{}})") + "]}",
         true},
        {"nested past 64 levels",
         R"({"savedAt":1,"rows":[],"x":)" + std::string(64, '[') + std::string(64, ']') + "}",
         false},
        {"trailing text", R"({"savedAt":1,"rows":[]} x)", false},
        {"one bad row among good",
         R"({"savedAt":1,"rows":[)" + row("") + "," + row("", "\"T\"", "7") + "]}", false},
    };
    for (const auto& c : cases) {
        home.write(kCachePath, c.contents);
        EXPECT_EQ(LinuxScanCache::load(home.home()).has_value(), c.loads) << c.what;
    }
    // The same project text loads when complete, so the case above without relativePath fails for
    // the missing key and not for the rest of the text.
    home.write(kCachePath, R"({"savedAt":1,"rows":[)" + row(project) + "]}");
    auto scan = LinuxScanCache::load(home.home());
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->projectMeta.at("a.b").relativePath, "p");
}

// The parser accepts this pair of flags and passes the stored selection on as it is; the row built
// from it is what reports false.
TEST(LinuxScanCache, StoredSelectionOfAnInformationalRowReadsBackUnselected) {
    testing::TempHome home;
    home.write(kCachePath, R"({"savedAt":1,"rows":[)" +
                               row("", "\"isActionable\":true", "\"isActionable\":false") + "]}");
    auto scan = LinuxScanCache::load(home.home());
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->snapshots.size(), 1u);
    EXPECT_FALSE(scan->snapshots[0].isSelected());
    EXPECT_FALSE(scan->snapshots[0].rule().isActionable);
}

TEST(LinuxScanCache, RowWithANameThatIsNotUtf8DoesNotCostTheOthersTheirCache) {
    testing::TempHome home;
    std::vector<FileScanSnapshot> rows = twoRows();
    // A lone 0xE9 byte is not valid UTF-8. A strict dump would throw on it, and save would then
    // return before writing any row.
    FileScanRule odd("custom.63", "Custom Folders", "caf\xe9", "Review.", {"/w/caf\xe9"}, false);
    rows.emplace_back(odd, std::vector<std::string>{"/w/caf\xe9"}, 512, false);
    LinuxScanCache::save(rows, Date{3}, home.home());

    auto scan = LinuxScanCache::load(home.home());
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->snapshots.size(), 3u);
    EXPECT_EQ(scan->snapshots[0].id(), "python.pip");
    // The replacement is lossy: the cached text can be shown, but it no longer names the folder on
    // disk.
    EXPECT_EQ(scan->snapshots[2].rule().name, "caf\uFFFD");
    EXPECT_EQ(scan->snapshots[2].sizeBytes(), 512);
}

// With a plain file in the folder's place the sweep for leftovers gets no listing and returns, and
// save swallows the exception of a failed write, so the caller sees nothing.
TEST(LinuxScanCache, SaveThatCannotCreateItsFolderWritesNothing) {
    testing::TempHome home;
    home.write(".local/state/quorvel", "a file where the folder should be");
    LinuxScanCache::save(twoRows(), Date{1}, home.home());
    EXPECT_EQ(testing::readFile(home.path(".local/state/quorvel")),
              "a file where the folder should be");

    struct stat st {};
    EXPECT_NE(::stat(home.path(kCachePath).c_str(), &st), 0);
}

// A save cut short by the program's end leaves its temporary file beside the
// cache; a later save removes such files once no save could still be writing
// them, and leaves every other file be.
TEST(LinuxScanCache, ASaveRemovesWhatAnInterruptedSaveLeft) {
    testing::TempHome home;
    const std::string folder = ".local/state/quorvel/";
    struct Case {
        std::string name;
        long ageSeconds;
        bool removed;
    };
    // A file goes only if its name starts with ".last-scan.json.tmp-", leading dot included, and
    // it is more than 300 seconds old: 3600 qualifies, 10 does not.
    const std::vector<Case> cases = {
        {".last-scan.json.tmp-a1B2c3", 3600, true},
        {".last-scan.json.tmp-d4E5f6", 10, false},  // maybe a save going on
        {".settings.json.tmp-a1B2c3", 3600, false},
        {"last-scan.json.tmp-a1B2c3", 3600, false},
        {"notes.txt", 3600, false},
    };
    for (const Case& c : cases) {
        const std::string path = home.write(folder + c.name, "{\"savedAt\": 1, \"ro");
        const timespec then{::time(nullptr) - c.ageSeconds, 0};
        // Access time first, then modification time; the sweep reads only the second.
        const timespec times[2] = {then, then};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // A matching name is not enough: the sweep also asks for a regular file.
    home.mkdirs(folder + ".last-scan.json.tmp-folder");
    LinuxScanCache::save(twoRows(), Date{1}, home.home());
    for (const Case& c : cases) {
        struct stat st {};
        // lstat fails once the name is gone, so a non-zero result means the file was removed.
        EXPECT_EQ(::lstat(home.path(folder + c.name).c_str(), &st) != 0, c.removed) << c.name;
    }
    struct stat st {};
    EXPECT_EQ(::lstat(home.path(folder + ".last-scan.json.tmp-folder").c_str(), &st), 0);
    EXPECT_TRUE(LinuxScanCache::load(home.home()));
}

TEST(LinuxScanCache, RelativeAgeTable) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The values sit on both sides of each change of unit, and halves round up. 3569 / 60 is
    // 59.48, still 59 minutes; 3570 / 60 is 59.5, which rounds to 60 and moves on to hours, where
    // 0.99 gives 1. Likewise 171000 / 3600 is 47.5, rounds to 48 and moves on to days, where 1.98
    // gives 2. Days therefore start at 2 and need no singular.
    const Case cases[] = {
        {44.9, "just now"},
        {-10, "just now"},
        {std::numeric_limits<double>::quiet_NaN(), "just now"},
        {45, "1 min ago"},
        {90, "2 min ago"},
        {3569, "59 min ago"},
        {3570, "1 hr ago"},
        {5400, "2 hr ago"},
        {170999, "47 hr ago"},
        {171000, "2 days ago"},
        {10 * 86400, "10 days ago"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxScanCache::relativeAge(Date{1000}, Date{1000 + c.seconds}), c.text)
            << c.seconds;
    }
    // A damaged time still gives some text.
    EXPECT_FALSE(LinuxScanCache::relativeAge(Date{-1e300}, Date{1e300}).empty());
    // An infinite age is capped at 10^18 in each unit before the conversion to an integer, which
    // would be undefined for infinity, and so ends up as a count of days.
    EXPECT_FALSE(LinuxScanCache::relativeAge(Date{0}, Date{std::numeric_limits<double>::infinity()})
                     .empty());
}

}  // namespace
}  // namespace quorvel
