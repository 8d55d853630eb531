/*
 * Runs the automatic project clean-up on real files in a temporary home and compares the returned
 * record, the history and what is left on disk. A test builds its projects, saves settings and
 * then calls LinuxProjectAutoClean::run on that home. Free space comes from a function the test
 * can replace, even by one that follows the files on disk or changes the settings while the run
 * goes on. Folders get their old modification times last, because writing into them makes them
 * recent again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "linux/automation/LinuxAutomationPreferences.hpp"
#include "linux/automation/LinuxProjectAutoClean.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxProjectTrash.hpp"
#include "linux/scan/LinuxDiskSpace.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Settings = LinuxAutomationPreferences::Settings;
namespace fs = std::filesystem;

constexpr std::int64_t kGB = 1'000'000'000;

// Sets the modification time of everything below path (and path) to days ago.
void age(const std::string& path, int days) {
    timespec when[2];
    when[0].tv_sec = when[1].tv_sec = ::time(nullptr) - days * 86'400;
    when[0].tv_nsec = when[1].tv_nsec = 0;
    // The iterator yields what lies below path but not path itself, so the folder needs the
    // separate call after the loop. Links are not followed; their own times change.
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        ::utimensat(AT_FDCWD, entry.path().c_str(), when, AT_SYMLINK_NOFOLLOW);
    }
    ::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A home with Cargo projects below ~/Projects whose "target" folders are idle,
// and a disk that reports the free space the test chooses.
struct AutoCleanHome {
    testing::TempHome home;
    std::function<std::int64_t(const std::string&)> freeBytes = [](const std::string&) {
        return 1 * kGB;
    };
    // Looks freeBytes up at each call, so a test may assign a new function after construction. It
    // holds this, so the fixture must stay where it was built, and freeBytes must be declared
    // first to outlive the override.
    LinuxDiskSpace::ScopedOverride disk{
        [this](const std::string& path) { return std::optional<std::int64_t>(freeBytes(path)); }};

    AutoCleanHome() {
        // No development tool runs in the fixture projects, whatever this machine runs.
        home.env().unset("QUORVEL_TRACE_LOG");
    }

    // ~/<root>/<name>/target holding bytes of build output, idle for days.
    std::string project(const std::string& name, std::size_t bytes, int idleDays = 30,
                        const std::string& root = "Projects") {
        home.write(root + "/" + name + "/Cargo.toml", "[package]\n");
        home.write(root + "/" + name + "/target/debug/" + name, std::string(bytes, 'b'));
        std::string target = home.path(root + "/" + name + "/target");
        // Comes after both writes, since a freshly written file carries the current time. For the
        // name big the result ends in Projects/big/target, while the bytes lie in
        // target/debug/big.
        age(target, idleDays);
        return target;
    }

    // Builds the settings from scratch, so nothing passed to an earlier call is carried over. An
    // unset moveToTrash stands for a choice not made, for which the first test expects the trash.
    void settings(bool enabled, std::optional<bool> moveToTrash = std::nullopt,
                  std::vector<std::string> roots = {}, std::vector<std::string> excluded = {}) {
        Settings s(false, 10, 0, false, 0);
        // 20 is the free space in GB below which cleaning starts, 7 the idle days an artifact
        // needs; the tests choose their values around these two.
        s.projectAutomation = ProjectArtifactAutomationPolicy(enabled, 20, 7, false, false, {});
        s.projectRoots = roots;
        s.excludedFolders = excluded;
        s.projectMoveToTrash = moveToTrash;
        LinuxAutomationPreferences::save(s, home.home());
    }

    std::string trashFiles() const { return home.path(".local/share/Trash/files"); }
};

TEST(LinuxProjectAutoClean, IdleArtifactsGoToTheTrashLargestFirstWithAHistoryRecord) {
    AutoCleanHome fixture;
    const std::string big = fixture.project("big", 300'000);
    const std::string small = fixture.project("small", 40'000);
    fixture.settings(true);

    std::optional<CleanupRecord> record = LinuxProjectAutoClean::run(fixture.home.home());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mode, CleanupMode::trash);
    // A folder is cleaned by its contents; the artifact folder itself stays.
    ASSERT_EQ(record->items.size(), 2u);
    // The 300,000 byte artifact comes before the 40,000 byte one. The path is that of the child
    // moved, while the category is built from the target folder around it.
    EXPECT_EQ(record->items[0].originalPath, big + "/debug");
    EXPECT_EQ(record->items[0].categoryID, "project." + big);
    EXPECT_EQ(record->items[1].originalPath, small + "/debug");
    EXPECT_EQ(record->items[1].categoryID, "project." + small);
    EXPECT_TRUE(record->commands.empty());
    for (const auto& item : record->items) {
        EXPECT_EQ(item.state, CleanupRecord::State::trashed) << item.message.value_or("");
        ASSERT_TRUE(item.trashIdentifier);
        EXPECT_TRUE(exists(fixture.trashFiles() + "/" + *item.trashIdentifier));
        EXPECT_FALSE(exists(item.originalPath));
    }
    // The project itself stays.
    EXPECT_TRUE(exists(fixture.home.path("Projects/big/Cargo.toml")));

    std::vector<CleanupRecord> history = LinuxCleanHistory::load(fixture.home.home());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0], *record);
}

TEST(LinuxProjectAutoClean, FreeSpaceIsMeasuredAgainForEveryCandidate) {
    AutoCleanHome fixture;
    const std::string big = fixture.project("big", 300'000);
    const std::string small = fixture.project("small", 40'000);
    // Deleting the big artifact lifts free space to the 20 GB threshold.
    fixture.freeBytes = [&](const std::string&) {
        // While debug exists the answer is 5 GB, below the 20 needed. Once it is gone the answer
        // is 20 GB, which no longer counts as low, so small is left.
        return exists(big + "/debug") ? 5 * kGB : 20 * kGB;
    };
    fixture.settings(true, false);

    std::optional<CleanupRecord> record = LinuxProjectAutoClean::run(fixture.home.home());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mode, CleanupMode::permanent);
    ASSERT_EQ(record->items.size(), 1u);
    EXPECT_EQ(record->items[0].originalPath, big + "/debug");
    EXPECT_EQ(record->items[0].state, CleanupRecord::State::deleted);
    EXPECT_FALSE(exists(big + "/debug"));
    EXPECT_TRUE(exists(small + "/debug"));
    // The trash folder may be missing, or present but empty. The existence test has to come first,
    // because fs::is_empty throws on a missing path.
    EXPECT_FALSE(exists(fixture.trashFiles()) && !fs::is_empty(fixture.trashFiles()));
}

TEST(LinuxProjectAutoClean, NothingRunsWithoutAnEnabledPolicy) {
    // Variant 0 saves no settings at all, 1 a disabled policy, 2 settings without a project
    // policy. Each has 1 GB free and an artifact idle for 30 days, so the settings alone hold the
    // run back.
    for (int variant = 0; variant < 3; ++variant) {
        AutoCleanHome fixture;
        const std::string target = fixture.project("app", 50'000);
        if (variant == 1) {
            fixture.settings(false);
        } else if (variant == 2) {
            LinuxAutomationPreferences::save(Settings(false, 10, 0, false, 0), fixture.home.home());
        }
        EXPECT_FALSE(LinuxProjectAutoClean::run(fixture.home.home())) << variant;
        EXPECT_TRUE(exists(target)) << variant;
        EXPECT_TRUE(LinuxCleanHistory::load(fixture.home.home()).empty());
    }
}

TEST(LinuxProjectAutoClean, CandidatesThatFailAnyTestAreLeftAndMakeNoRecord) {
    AutoCleanHome fixture;
    const std::string recent = fixture.project("recent", 50'000, 1);   // idle 1 day < 7
    const std::string excluded = fixture.project("excluded", 60'000);  // in an excluded folder
    const std::string outside = fixture.project("outside", 70'000, 30, "elsewhere");
    // Holds an excluded folder of the user's own.
    const std::string held = fixture.project("held", 65'000);
    fixture.home.write("Projects/held/target/keep/mine", "m");
    // Adding keep/mine renewed times inside target, so they are set back; otherwise held could be
    // skipped as recent and not for the excluded folder.
    age(held, 30);
    // Git-tracked build output is never touched.
    const std::string tracked = fixture.project("tracked", 80'000);
    const std::string repo = fixture.home.path("Projects/tracked");
    auto git = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all{"-C", repo, "-c", "user.name=t", "-c", "user.email=t@t"};
        all.insert(all.end(), args.begin(), args.end());
        return testing::runProgram("git", all).exitedWith(0);
    };
    ASSERT_TRUE(git({"init", "-q"}));
    // Staging is enough to make the files tracked, so no commit follows. The -f keeps an ignore
    // rule of the machine from leaving target out.
    ASSERT_TRUE(git({"add", "-f", "Cargo.toml", "target"}));
    age(tracked, 30);
    fixture.settings(true, true, {}, {fixture.home.path("Projects/excluded"), held + "/keep"});

    // Only the one candidate that passes every test is cleaned.
    const std::string idle = fixture.project("idle", 10'000);
    // With 10,000 bytes against 50,000 and more, idle is the smallest artifact, so with the
    // largest first its turn comes after the skipped ones: a skip does not end the run.
    std::optional<CleanupRecord> record = LinuxProjectAutoClean::run(fixture.home.home());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->items.size(), 1u);
    EXPECT_EQ(record->items[0].originalPath, idle + "/debug");
    EXPECT_TRUE(record->skipped.empty());
    for (const auto& path : {recent, excluded, outside, tracked, held}) {
        EXPECT_TRUE(exists(path + "/debug")) << path;
    }
    EXPECT_TRUE(exists(held + "/keep/mine"));

    // Every candidate skipped: no record, and none in the history.
    testing::removeTree(LinuxCleanHistory::directory(fixture.home.home()));
    EXPECT_FALSE(LinuxProjectAutoClean::run(fixture.home.home()));
    EXPECT_TRUE(LinuxCleanHistory::load(fixture.home.home()).empty());

    // With plenty of free space nothing qualifies either.
    fixture.freeBytes = [](const std::string&) { return 900 * kGB; };
    // These settings have no exclusions, so the excluded project, idle for 30 days, would now
    // qualify; the 900 GB free alone keep it.
    fixture.settings(true);
    EXPECT_FALSE(LinuxProjectAutoClean::run(fixture.home.home()));
    EXPECT_TRUE(exists(excluded));
}

TEST(LinuxProjectAutoClean, ATrashChoiceChangedDuringTheRunStopsTheRestOfIt) {
    AutoCleanHome fixture;
    const std::string big = fixture.project("big", 300'000);
    const std::string small = fixture.project("small", 40'000);
    fixture.settings(true);
    // The user switches to permanent deletion while the first candidate is measured.
    bool switched = false;
    // Runs inside the clean-up and saves the new choice at the first measurement. Free space stays
    // at 1 GB, so it cannot be what stops the run: big still goes to the trash, and small is left
    // because the settings read for it hold another choice.
    fixture.freeBytes = [&](const std::string&) {
        if (!switched) {
            switched = true;
            fixture.settings(true, false);
        }
        return 1 * kGB;
    };
    std::optional<CleanupRecord> record = LinuxProjectAutoClean::run(fixture.home.home());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mode, CleanupMode::trash);
    ASSERT_EQ(record->items.size(), 1u);
    EXPECT_EQ(record->items[0].originalPath, big + "/debug");
    EXPECT_EQ(record->items[0].state, CleanupRecord::State::trashed);
    EXPECT_TRUE(exists(small + "/debug"));
}

TEST(LinuxProjectAutoClean, AnUnwritableHistoryStillReturnsTheRecord) {
    AutoCleanHome fixture;
    const std::string target = fixture.project("app", 50'000);
    fixture.settings(true);
    // A file where the history folder belongs.
    testing::writeFile(LinuxCleanHistory::directory(fixture.home.home()), "not a folder");
    // The artifact is already gone when saving fails, so the returned record is the one account
    // left of it.
    std::optional<CleanupRecord> record = LinuxProjectAutoClean::run(fixture.home.home());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->items.size(), 1u);
    EXPECT_FALSE(exists(target + "/debug"));
}

}  // namespace
}  // namespace quorvel
