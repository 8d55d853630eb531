/*
 * Exercises the parallel scan engine against real files in a temporary home folder. The first
 * tests compare paths, sizes and selection with expected values and with the sequential engine.
 * The concurrency and cancellation tests replace the size function with one that blocks on a
 * condition variable, which fixes how many rules are running at a given moment. The last tests
 * read back the log files and check the order of the gathered inventory rules.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/FileScanEngine.hpp"
#include "linux/scan/LinuxScanEngine.hpp"
#include "platform/rt/Spawn.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// Expected sizes come from the blocks the file system really allocated, in units of 512 bytes,
// because a 3000-byte file usually takes up more than its length. A failed lstat is reported with
// the path, and the zeroed struct then gives 0.
std::int64_t blocks(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// Builds a rule in which only the id, patterns and two flags vary; both flags default to true, so
// a test names them only when it needs false.
FileScanRule rule(std::string id, std::vector<std::string> patterns, bool selected = true,
                  bool actionable = true) {
    return FileScanRule(id, "Tool", "Name " + id, "Summary", std::move(patterns), selected,
                        actionable);
}

// prefix and i: appended, not summed, since g++ 12 at -O3 warns (-Wrestrict)
// on "literal" + string.
std::string numbered(std::string prefix, int i) {
    prefix += std::to_string(i);
    return prefix;
}

// Reducing snapshots to their ids lets one comparison check which rules gave a result and in what
// order.
std::vector<std::string> ids(const std::vector<FileScanSnapshot>& snapshots) {
    std::vector<std::string> result;
    for (const auto& s : snapshots) {
        result.push_back(s.id());
    }
    return result;
}

TEST(LinuxScanEngine, ExpandsPatternsAndMeasuresExistingLocationsInRuleOrder) {
    TempHome home;
    std::int64_t a = blocks(home.write(".cache/tool/a/blob", std::string(9000, 'a')));
    // The folder name starts with a dot, so the glob must match hidden entries too for the sizes
    // to add up.
    std::int64_t hidden = blocks(home.write(".cache/tool/.b/blob", std::string(20000, 'b')));
    std::int64_t c = blocks(home.write(".cache/tool/c", std::string(3000, 'c')));
    home.write("x/p/cache/data", std::string(5000, 'p'));
    // This folder has no cache inside, so the pattern with a wildcard in the middle must find
    // x/p/cache alone.
    home.mkdirs("x/q");
    home.mkdirs("empty");
    home.write("artifact/out.o", std::string(7000, 'o'));
    home.symlink(home.path("nowhere"), "dangling");

    ProjectArtifact artifact;
    artifact.path = home.path("artifact");
    // The pattern matches the tool cache, yet the expected path is the artifact folder: an
    // attached artifact takes the place of the patterns.
    FileScanRule withArtifact = rule("project.artifact", {"~/.cache/tool/*"});
    withArtifact.projectArtifact = artifact;

    std::vector<FileScanRule> rules = {
        rule("glob.last", {"~/.cache/tool/*"}),
        rule("missing", {"~/nothing-here", "~/.cache/none/*"}),
        rule("glob.middle", {"~/x/*/cache"}, false),
        rule("nested", {"~/.cache/tool/a", "~/.cache/tool"}),
        rule("empty", {"~/empty"}),
        rule("dangling", {"~/dangling"}),
        withArtifact,
        rule("info", {"~/empty"}, true, false),
    };
    // The entries try three cases: false against a default of true, true for a rule that is not
    // actionable, and an id that belongs to no rule.
    auto snapshots =
        LinuxScanEngine::scan(rules, {{"empty", false}, {"info", true}, {"other", true}});
    // The rules "missing" and "dangling" are absent: neither a path that does not exist nor a
    // symlink to nowhere gives a snapshot. This must be an assertion that stops the test, since
    // the lines below index the list.
    ASSERT_EQ(ids(snapshots), (std::vector<std::string>{"glob.last", "glob.middle", "nested",
                                                        "empty", "project.artifact", "info"}));
    EXPECT_EQ(snapshots[0].paths().size(), 3u);
    EXPECT_EQ(snapshots[0].sizeBytes(), a + hidden + c);
    EXPECT_TRUE(snapshots[0].isSelected());
    EXPECT_EQ(snapshots[1].paths(), std::vector<std::string>{home.path("x/p/cache")});
    EXPECT_FALSE(snapshots[1].isSelected());
    // The rule names both the tool folder and its child a. Only the parent remains, so the blob in
    // a is counted once.
    EXPECT_EQ(snapshots[2].paths(), std::vector<std::string>{home.path(".cache/tool")});
    EXPECT_EQ(snapshots[2].sizeBytes(), a + hidden + c);
    // An existing empty folder still gives a snapshot, with size 0, so the folder's own blocks are
    // not part of the sum.
    EXPECT_EQ(snapshots[3].sizeBytes(), 0);
    EXPECT_FALSE(snapshots[3].isSelected());  // explicit false beats the default
    EXPECT_EQ(snapshots[4].paths(), std::vector<std::string>{home.path("artifact")});
    EXPECT_EQ(snapshots[4].sizeBytes(), blocks(home.path("artifact/out.o")));
    EXPECT_FALSE(snapshots[5].isSelected());  // never selected when not actionable
}

TEST(LinuxScanEngine, MatchesTheSequentialEngineExceptForGit) {
    TempHome home;
    for (int p = 0; p < 5; ++p) {
        std::string project = "code/p" + std::to_string(p);
        for (int m = 0; m < 8; ++m) {
            home.write(project + "/node_modules/m" + std::to_string(m) + "/index.js",
                       std::string(1000 * (m + 1), 'j'));
        }
        home.write(project + "/dist/app.js", std::string(30000, 'd'));
        // The length grows with p, from an empty file for tool0 to 16000 bytes for tool4, so a
        // zero size is compared as well.
        home.write(".cache/tool" + std::to_string(p) + "/v1/blob", std::string(4000 * p, 'z'));
    }
    std::vector<FileScanRule> rules;
    for (const char* pattern : {"~/code/*/node_modules", "~/code/*/dist", "~/.cache/*", "~/code",
                                "~/.cache/tool3/v1/blob", "~/missing"}) {
        // The third character of the pattern sets the default: the three patterns under ~/code
        // start selected, those under ~/.cache and ~/missing do not.
        rules.push_back(rule(std::string("r.") + pattern, {pattern}, pattern[2] == 'c'));
    }
    // This turns off one of the rules that would start selected, so both engines must also agree
    // on an explicit choice.
    FileScanEngine::Selection selection = {{"r.~/code", false}};
    auto parallel = LinuxScanEngine::scan(rules, selection);
    auto sequential = FileScanEngine::scan(rules, selection);
    ASSERT_EQ(ids(parallel), ids(sequential));
    for (std::size_t i = 0; i < parallel.size(); ++i) {
        EXPECT_EQ(parallel[i].paths(), sequential[i].paths()) << parallel[i].id();
        EXPECT_EQ(parallel[i].sizeBytes(), sequential[i].sizeBytes()) << parallel[i].id();
        EXPECT_EQ(parallel[i].isSelected(), sequential[i].isSelected()) << parallel[i].id();
    }

    // Written only after the comparison above, since from here on the two engines differ. The
    // sequential total is larger by exactly this one file's blocks.
    std::int64_t git = blocks(home.write("code/p1/.git/objects/big", std::string(50000, 'g')));
    auto withGit = LinuxScanEngine::scan({rule("code", {"~/code"})}, {});
    auto withGitSequential = FileScanEngine::scan({rule("code", {"~/code"})}, {});
    EXPECT_EQ(withGitSequential[0].sizeBytes() - withGit[0].sizeBytes(), git);
}

TEST(LinuxScanEngine, MeasuresAtMostEightRulesAtOnceAndKeepsRuleOrder) {
    TempHome home;
    std::vector<FileScanRule> rules;
    for (int i = 0; i < 20; ++i) {
        std::string folder = home.mkdirs(numbered("r", i));
        rules.push_back(rule(numbered("rule", i), {folder}));
    }
    // The first eight measurements wait for one another, so eight run at once
    // however busy the machine is; then they finish in the reverse order of
    // their start.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int peak = 0;
    int started = 0;
    int firstFinished = 0;
    bool stalled = false;
    // The mutex guards all the counters, because the engine calls this function from several
    // threads. Position is the order of starting, and peak records the highest number of calls
    // inside at the same time.
    auto snapshots = LinuxScanEngine::scan(rules, {}, [&](const std::vector<std::string>& paths) {
        std::unique_lock lock(mutex);
        const int position = started++;
        peak = std::max(peak, ++running);
        changed.notify_all();
        if (position < 8) {
            // Bounded, so an engine that runs fewer at once fails rather than hangs.
            if (!changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return started >= 8 && firstFinished == 7 - position; })) {
                stalled = true;
            }
            // Raised after a timeout as well, so the calls still waiting can move on.
            ++firstFinished;
            changed.notify_all();
        }
        --running;
        // The size is the number at the end of the folder name, so r12 gives 12. This ties each
        // result to its own rule, not just to a position.
        return std::int64_t{std::stoi(paths.front().substr(paths.front().rfind('r') + 1))};
    });
    ASSERT_EQ(snapshots.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(snapshots[i].id(), numbered("rule", i));
        EXPECT_EQ(snapshots[i].sizeBytes(), i);
    }
    EXPECT_EQ(peak, 8);
    EXPECT_FALSE(stalled);
}

// Blocks eight measurements, cancels the scan while they wait, and then expects exactly those
// eight results.
TEST(LinuxScanEngine, CancellationKeepsTheRulesAlreadyMeasuring) {
    TempHome home;
    std::vector<FileScanRule> rules;
    for (int i = 0; i < 20; ++i) {
        rules.push_back(rule(numbered("rule", i), {home.mkdirs(numbered("r", i))}));
    }
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool release = false;
    // The scan runs in a task of its own, because this thread has to stay free to cancel it.
    auto scan = rt::spawn([&] {
        return LinuxScanEngine::scan(rules, {}, [&](const std::vector<std::string>&) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            return std::int64_t{1};
        });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started == 8; });
        // Cancel must come before release. The other order could let a measurement finish and a
        // ninth rule start before the cancellation is seen.
        scan.cancel();
        release = true;
    }
    changed.notify_all();
    auto snapshots = scan.join();
    // The counter can be read without the mutex here, since the join has ended the scan.
    EXPECT_EQ(started, 8);
    ASSERT_EQ(snapshots.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(snapshots[i].id(), numbered("rule", i));
    }
}

TEST(LinuxScanEngine, WritesTraceAndTimingEvenForNoRules) {
    TempHome home;
    std::string timing = home.path("timing.log");
    std::string trace = home.path("trace.log");
    home.env().set("QUORVEL_SCAN_TIMING", timing);
    home.env().set("QUORVEL_TRACE_LOG", trace);
    EXPECT_TRUE(LinuxScanEngine::scan({}, {}).empty());
    // Neither folder exists, so no snapshot results, but the timing line must still say 2: it
    // counts the rules passed in.
    LinuxScanEngine::scan({rule("a", {"~/none"}), rule("b", {"~/none"})}, {});
    std::string lines = testing::readFile(timing);
    // Each scan adds one line, so the second begins just after the first line break.
    auto second = lines.find('\n') + 1;
    EXPECT_EQ(lines.rfind("scan rules=0 ", 0), 0u) << lines;
    // The 13 is the length of the expected text, including the space after the digit.
    EXPECT_EQ(lines.compare(second, 13, "scan rules=2 "), 0) << lines;
    EXPECT_EQ(lines.back(), '\n');
    EXPECT_NE(lines.find("ms\n"), std::string::npos);
    EXPECT_EQ(testing::readFile(trace).rfind("scan tid=", 0), 0u);
}

TEST(LinuxScanEngine, BackgroundInventoryGathersVersionManagerThenIdeRulesOffTheCaller) {
    TempHome home;
    EXPECT_TRUE(LinuxScanEngine::backgroundInventory(home.home(), {}).empty());

    // Only IDE leftovers: exactly the IDE rules, no gap or marker.
    home.mkdirs(".config/JetBrains/GoLand2023.1");
    home.mkdirs(".config/JetBrains/GoLand2024.1");
    std::vector<std::string> ids;
    for (const auto& r : LinuxScanEngine::backgroundInventory(home.home(), {})) {
        ids.push_back(r.id);
    }
    // Of the two GoLand folders only the older, 2023.1, becomes a rule; the newest is left out.
    EXPECT_EQ(ids, std::vector<std::string>{"editors.jetbrains-old.config/GoLand2023.1"});

    home.mkdirs(".pyenv/versions/3.11.0");
    home.mkdirs(".pyenv/versions/3.12.0");
    home.mkdirs(".rbenv/versions/3.1.0");
    home.mkdirs(".rbenv/versions/3.2.0");
    home.mkdirs("Android/Sdk/ndk/1.0");
    home.mkdirs("Android/Sdk/ndk/2.0");
    // With three NDK versions only 1.0 is expected below, so the two newest are kept, whereas
    // pyenv and rbenv keep one.
    home.mkdirs("Android/Sdk/ndk/3.0");
    // The caller's cancellation does not shorten a started call.
    rt::CancellationToken token;
    // The token is cancelled before the call, and the complete list is still expected.
    token.cancel();
    rt::TaskScope scope(token);
    ids.clear();
    for (const auto& r : LinuxScanEngine::backgroundInventory(home.home(), {})) {
        ids.push_back(r.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "versions.stale.pyenv.python.3.11.0", "versions.stale.rbenv.ruby.3.1.0",
                       "android.components.ndk/1.0", "editors.jetbrains-old.config/GoLand2023.1"}));

    // Custom folders come first, one rule per qualifying folder.
    std::string review = home.mkdirs("Downloads/review");
    auto rules = LinuxScanEngine::backgroundInventory(home.home(), {review, "~/Downloads"});
    // The five are one custom rule for the review folder and the four rules found above;
    // ~/Downloads itself adds none.
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[0].tool, "Custom Folders");
    EXPECT_EQ(rules[0].patterns, std::vector<std::string>{review});
}

}  // namespace
}  // namespace quorvel
