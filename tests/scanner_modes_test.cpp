// quorvel-scan's window-less modes as real processes on a temporary home: the
// panel snapshot, Quick Clean, the notification threshold, the background
// cycle and the Smart Trigger watcher. Desktop notifications go to a fake
// notify-send bound over /usr/bin/notify-send in a private mount namespace.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "core/CleanupRecord.hpp"
#include "core/FileScanEngine.hpp"
#include "linux/base/LinuxProcess.hpp"
#include "linux/cleanup/LinuxCleanHistory.hpp"
#include "linux/cleanup/LinuxCleanup.hpp"
#include "linux/cleanup/LinuxCleanupJournal.hpp"
#include "linux/cleanup/LinuxCleanupRecorder.hpp"
#include "linux/cleanup/LinuxQuickClean.hpp"
#include "linux/cleanup/LinuxQuickCleanConfirmation.hpp"
#include "linux/projects/LinuxGitListings.hpp"
#include "linux/scan/LinuxCatalog.hpp"
#include "platform/Text.hpp"
#include "tests/support/BackgroundProcess.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/PrivateMount.hpp"
#include "tests/support/PrivateProcessTable.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel::testing {
namespace {

const std::string kConfirmTrash =
    std::string(LinuxQuickCleanConfirmation::line(CleanupMode::trash)) + "\n";
const std::string kConfirmPermanent =
    std::string(LinuxQuickCleanConfirmation::line(CleanupMode::permanent)) + "\n";
constexpr std::int64_t kGB = 1'000'000'000;

std::string joined(const std::vector<std::string>& all) {
    std::string out;
    for (const auto& line : all) {
        out += line + "\n";
    }
    return out;
}

std::string bytes(std::int64_t value) {
    return std::to_string(value);
}

std::int64_t treeBytes(const std::string& folder) {
    std::int64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            total += allocatedBytes(entry.path().string());
        }
    }
    return total;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Why the scanner cannot run with the fake notifier here, or nothing.
std::optional<std::string> namespaceUnavailable() {
    if (!exists("/usr/bin/notify-send")) {
        return "/usr/bin/notify-send is missing (libnotify-bin), so no fake can stand in for it";
    }
    try {
        ProgramRun probe = runProgram("unshare", {"--mount", "true"});
        if (!probe.exitedWith(0)) {
            return "no private mount namespace here: " + probe.err;
        }
    } catch (const std::exception& e) {
        return std::string("unshare cannot run: ") + e.what();
    }
    return std::nullopt;
}

struct ScannerModes : ::testing::Test {
    TempHome home;
    FakeToolFolder tools{home.root() + "/tools"};
    std::string notifyLog = home.root() + "/notifications";
    std::string notifyStatus = home.root() + "/notify-status";
    std::string notifier;
    std::string nmcliLog = home.root() + "/nmcli-calls";

    ScannerModes() {
        for (const char* name :
             {"CODEX_HOME", "NPM_CONFIG_CACHE", "npm_config_cache", "CARGO_HOME", "PIP_CACHE_DIR",
              "QUORVEL_TRACE_LOG", "QUORVEL_SCAN_TIMING", "QUORVEL_FLATPAK_HELPER", "TZ"}) {
            home.env().unset(name);
        }
        for (const char* name : {"docker", "podman", "brew"}) {
            tools.add(name, "exit 1");
        }
        // A metered connection: the background cycle never measures the
        // network here, and the calls show whether it asked.
        tools.add("nmcli", "echo call >> '" + nmcliLog + "'; echo yes");
        for (const char* name : {"FLATPAK_USER_DIR", "FLATPAK_SYSTEM_DIR", "FLATPAK_CONFIG_DIR"}) {
            const std::string folder = home.root() + "/" + name;
            makeFolders(folder);
            home.env().set(name, folder);
        }
        notifier = writeExecutable(home.root() + "/fake-notify-send",
                                   "printf '%s|' \"$@\" >> '" + notifyLog +
                                       "'\n"
                                       "echo >> '" +
                                       notifyLog +
                                       "'\n"
                                       "exit \"$(cat '" +
                                       notifyStatus + "' 2>/dev/null || echo 0)\"");
    }

    // The scanner's command line, inside a mount namespace of its own where
    // the fake notifier is /usr/bin/notify-send.
    std::vector<std::string> withFakeNotifier(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {
            "--mount",
            "sh",
            "-c",
            "mount --bind \"$1\" /usr/bin/notify-send || exit 99; shift; exec \"$@\"",
            "sh",
            notifier,
            builtProgram("quorvel-scan")};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    ProgramRun scan(const std::vector<std::string>& args, std::optional<std::string> input = {}) {
        ProgramOptions options;
        options.input = std::move(input);
        options.workingFolder = home.home();
        ProgramRun run = runProgram("unshare", withFakeNotifier(args), options);
        EXPECT_TRUE(run.exitedWith(0)) << "status " << run.exitCode << " signal " << run.signal;
        EXPECT_EQ(run.err, "");
        return run;
    }

    std::vector<std::string> notifications() const {
        return exists(notifyLog) ? lines(readFile(notifyLog)) : std::vector<std::string>{};
    }

    struct Automation {
        bool autoClean = false;
        int autoCleanThresholdGB = 10;
        int autoCleanMinAgeDays = 0;
        bool smartTriggers = false;
        bool networkSpeedTests = false;
        std::vector<std::string> excludedFolders = {};  // plain paths, written unescaped
    };
    void automation(const Automation& a) {
        auto flag = [](bool value) { return value ? "true" : "false"; };
        std::string excluded;
        for (const std::string& folder : a.excludedFolders) {
            excluded += (excluded.empty() ? "\"" : ",\"") + folder + "\"";
        }
        home.write(".config/quorvel-linux/automation.json",
                   std::string(R"({"autoCleanEnabled":)") + flag(a.autoClean) +
                       R"(,"autoCleanThresholdGB":)" + std::to_string(a.autoCleanThresholdGB) +
                       R"(,"autoCleanMinAgeDays":)" + std::to_string(a.autoCleanMinAgeDays) +
                       R"(,"smartTriggersEnabled":)" + flag(a.smartTriggers) +
                       R"(,"smartTriggerMinAgeDays":0,"networkSpeedTests":)" +
                       flag(a.networkSpeedTests) + R"(,"excludedFolders":[)" + excluded + "]}");
    }

    // The gigabyte tests need the room for real: on a nearly full disk they
    // say so and skip rather than fail on the first write.
    std::optional<std::string> noRoomFor(off_t length) const {
        constexpr std::uint64_t kMargin = 256ull << 20;
        struct statvfs volume {};
        if (::statvfs(home.root().c_str(), &volume) != 0) {
            return std::nullopt;
        }
        const std::uint64_t free = std::uint64_t(volume.f_bavail) * volume.f_frsize;
        if (free >= std::uint64_t(length) + kMargin) {
            return std::nullopt;
        }
        return "needs " + std::to_string((std::uint64_t(length) + kMargin) >> 20) +
               " MiB free beside " + home.root() + ", has " + std::to_string(free >> 20);
    }

    // A cache file whose blocks are allocated without writing them (where the
    // file system allows): a gigabyte costs no time.
    std::int64_t allocated(const std::string& relative, off_t length) {
        const std::string path = home.write(relative, "");
        int fd = ::open(path.c_str(), O_WRONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::posix_fallocate(fd, 0, length), 0);
        ::close(fd);
        return allocatedBytes(path);
    }

    std::string trashFiles() const { return home.path(".local/share/Trash/files"); }
    std::string historyFolder() const { return home.path(".local/state/quorvel-linux/history"); }

    std::vector<CleanupRecord> history() const { return LinuxCleanHistory::load(home.home()); }

    void SetUp() override {
        if (auto why = namespaceUnavailable()) {
            GTEST_SKIP() << *why;
        }
    }
};

// --- Panel snapshot ------------------------------------------------------------

struct SnapshotFixture {
    std::int64_t safe = 0;
    std::int64_t total = 0;  // every actionable row
    std::vector<std::string> categories;
};

// Seven tools, two of them safe caches: the snapshot names the largest five.
SnapshotFixture writeSnapshotFixture(const TempHome& home) {
    auto file = [&](const std::string& relative, std::size_t size) {
        return allocatedBytes(home.write(relative, std::string(size, 'x')));
    };
    const std::int64_t thumbnails = file(".cache/thumbnails/large/a.png", 400'000);
    const std::int64_t fonts = file(".cache/fontconfig/cache-1", 100'000);
    const std::int64_t rust = file(".cargo/registry/cache/crate.tar", 300'000);
    const std::int64_t go = file("go/pkg/mod/cache/download/mod.zip", 200'000);
    const std::int64_t java = file(".gradle/caches/dep.jar", 150'000);
    const std::int64_t deno = file(".cache/deno/gen.js", 50'000);
    const std::int64_t nvm = file(".nvm/.cache/node.tar", 20'000);
    file(".codex/sessions/today.jsonl", 900'000);  // informational: in no figure
    SnapshotFixture fixture;
    fixture.safe = thumbnails + fonts;
    fixture.total = thumbnails + fonts + rust + go + java + deno + nvm;
    fixture.categories = {"CATEGORY\tLinux Desktop\t" + bytes(thumbnails + fonts),
                          "CATEGORY\tRust\t" + bytes(rust), "CATEGORY\tGo\t" + bytes(go),
                          "CATEGORY\tJava\t" + bytes(java), "CATEGORY\tDeno\t" + bytes(deno)};
    return fixture;
}

// Machine package caches count only where this machine could clean them.
bool packageRowsCount() {
    return ::access("/usr/bin/pkexec", X_OK) == 0;
}

long localDay(double unixSeconds) {
    const auto t = static_cast<time_t>(std::floor(unixSeconds));
    struct tm parts {};
    ::localtime_r(&t, &parts);
    return (parts.tm_year + 1900L) * 10000L + (parts.tm_mon + 1L) * 100L + parts.tm_mday;
}

CleanupRecord::Item item(std::int64_t size, CleanupRecord::State state) {
    CleanupRecord::Item out;
    out.categoryID = "linux.thumbnails";
    out.categoryName = "Thumbnails";
    out.originalPath = "/nowhere/x";
    out.estimatedBytes = size;
    out.state = state;
    if (state == CleanupRecord::State::trashed) {
        out.trashIdentifier = "Quorvel-x";
    }
    return out;
}

TEST_F(ScannerModes, PanelSnapshotGivesEveryRecordInOrderForEachHistoryState) {
    const SnapshotFixture fixture = writeSnapshotFixture(home);
    const std::vector<std::string> head = {"PANEL\t1", "SAFE\t" + bytes(fixture.safe),
                                           "QUICK\t" + bytes(fixture.safe), "TRASH_MODE\t1"};

    auto snapshot = [&] { return lines(scan({"--panel-snapshot"}).out); };
    auto check = [&](const std::vector<std::string>& tail, const char* state) {
        const std::vector<std::string> got = snapshot();
        ASSERT_GE(got.size(), head.size() + 2) << state << "\n" << joined(got);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), head) << state;
        if (!packageRowsCount()) {
            EXPECT_EQ(got[4], "TOTAL_FOUND\t" + bytes(fixture.total)) << state;
        }
        EXPECT_EQ(got[4].rfind("TOTAL_FOUND\t", 0), 0u) << state;
        EXPECT_EQ(got[5].rfind("RECLAIMABLE\t", 0), 0u) << state;
        std::vector<std::string> rest(got.begin() + 6, got.end());
        std::vector<std::string> expected = fixture.categories;
        expected.insert(expected.end(), tail.begin(), tail.end());
        if (packageRowsCount()) {
            // Only the history part is certain on a machine with its own package rows.
            rest.erase(rest.begin(), rest.end() - static_cast<long>(tail.size()));
            expected = tail;
        }
        EXPECT_EQ(joined(rest), joined(expected)) << state;
    };

    check({"TODAY\t0", "ALL_TIME\t0"}, "no history folder");

    makeFolders(historyFolder(), 0700);
    check({"TODAY\t0", "ALL_TIME\t0"}, "empty history folder");

    // Newest first; only what was deleted counts (bytes known to be free
    // now), with what a folder partly removed freed: neither what waits in
    // the Trash, nor what was put back or failed, nor a negative size in a
    // hand-edited record.
    const double now = Date::now().unixTime();
    CleanupRecord old;
    old.date = Date::fromUnix(now - 3 * 86'400);
    old.mode = CleanupMode::permanent;
    old.items = {item(2'000, CleanupRecord::State::deleted), item(50, CleanupRecord::State::failed),
                 item(-400, CleanupRecord::State::deleted),
                 item(5'000, CleanupRecord::State::failed)};
    old.items.back().freedBytes = 600;
    CleanupRecord earlier;
    earlier.date = Date::fromUnix(now - 2);
    earlier.mode = CleanupMode::permanent;
    earlier.items = {item(1'000, CleanupRecord::State::deleted),
                     item(700, CleanupRecord::State::restored)};
    CleanupRecord newest;
    newest.date = Date::fromUnix(now - 1.75);
    newest.items = {item(9'000, CleanupRecord::State::trashed)};
    for (const CleanupRecord* record : {&old, &earlier, &newest}) {
        LinuxCleanHistory::save(*record, home.home());
    }
    const std::int64_t today = (localDay(now - 3 * 86'400) == localDay(now) ? 2'600 : 0) +
                               (localDay(now - 2) == localDay(now) ? 1'000 : 0);
    check({"TODAY\t" + bytes(today), "ALL_TIME\t3600", "LAST_FREED\t0",
           "LAST_AT\t" + bytes(static_cast<std::int64_t>(std::trunc(now - 1.75)))},
          "three records");

    // One record that cannot be read makes the whole history unavailable; a
    // pipe in its place is not waited for.
    const std::string pipe = home.path(".local/state/quorvel-linux/history/pipe.json");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    check({"HISTORY_UNAVAILABLE\t1"}, "a record that is a pipe");
    std::filesystem::remove(pipe);
    home.write(".local/state/quorvel-linux/history/broken.json", "{not json", 0600);
    check({"HISTORY_UNAVAILABLE\t1"}, "an unreadable record");

    // So does a history folder that is a symbolic link.
    std::filesystem::rename(historyFolder(), home.path("elsewhere"));
    home.symlink(home.path("elsewhere"), ".local/state/quorvel-linux/history");
    std::filesystem::remove(home.path("elsewhere/broken.json"));
    check({"HISTORY_UNAVAILABLE\t1"}, "a linked history folder");

    // Reading changed nothing.
    EXPECT_EQ(treeBytes(home.path(".cache/thumbnails")) + treeBytes(home.path(".cache/fontconfig")),
              fixture.safe);
    EXPECT_FALSE(exists(trashFiles()));
}

TEST_F(ScannerModes, PanelSnapshotReportsTheCleaningModeOnlyFromARealFile) {
    const std::int64_t thumbs =
        allocatedBytes(home.write(".cache/thumbnails/a.png", std::string(8000, 't')));
    auto recordsOf = [&](const std::string& word) {
        std::vector<std::string> found;
        for (const std::string& line : lines(scan({"--panel-snapshot"}).out)) {
            if (line.rfind(word + "\t", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    };
    home.write(".config/quorvel-linux/panel-cleaning.json", R"({"moveToTrash":false})");
    EXPECT_EQ(recordsOf("TRASH_MODE"), std::vector<std::string>{"TRASH_MODE\t0"});
    // A link in its place counts as missing, whatever its target says.
    const std::string target = home.write("mode.json", R"({"moveToTrash":false})");
    std::filesystem::remove(home.path(".config/quorvel-linux/panel-cleaning.json"));
    home.symlink(target, ".config/quorvel-linux/panel-cleaning.json");
    EXPECT_EQ(recordsOf("TRASH_MODE"), std::vector<std::string>{"TRASH_MODE\t1"});
    // Fewer than five tools: a CATEGORY line for each there is.
    if (!packageRowsCount()) {
        EXPECT_EQ(recordsOf("CATEGORY"),
                  std::vector<std::string>{"CATEGORY\tLinux Desktop\t" + bytes(thumbs)});
    }
}

// What Git was asked, as a fake git first on PATH that counts its runs
// before it hands them to the real one.
class CountedGit {
public:
    CountedGit(const FakeToolFolder& tools, const std::string& log)
        : log_(log), real_(LinuxProcess::executable("git").value_or("")) {
        EXPECT_NE(real_, "") << "git is needed";
        tools.add("git", "echo \"$*\" >> '" + log + "'\nexec '" + real_ + "' \"$@\"");
    }
    const std::string& real() const { return real_; }
    // The folders git was run in since the last call, sorted (several run at once).
    std::vector<std::string> folders() const {
        std::vector<std::string> out;
        if (exists(log_)) {
            for (const std::string& line : lines(readFile(log_))) {
                const auto from = line.find("-C ") + 3;
                out.push_back(line.substr(from, line.find(' ', from) - from));
            }
            std::filesystem::remove(log_);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string log_;
    std::string real_;
};

TEST_F(ScannerModes, PanelSnapshotsAskGitOnlyForARepositoryWhoseIndexChanged) {
    home.env().set("GIT_CONFIG_NOSYSTEM", "1");
    std::vector<std::string> projects;
    for (const std::string name : {"alpha", "beta"}) {
        const std::string project = home.path("Projects/" + name);
        home.write("Projects/" + name + "/package.json", "{}");
        home.write("Projects/" + name + "/node_modules/dep/index.js", std::string(6000, 'j'));
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"init", "-q"}, {"add", "package.json"}}) {
            std::vector<std::string> all = {"-C", project};
            all.insert(all.end(), args.begin(), args.end());
            ASSERT_TRUE(runProgram("git", all).exitedWith(0));
        }
        projects.push_back(project);
    }
    const CountedGit git(tools, home.root() + "/git-calls");
    auto reclaimable = [&] {
        for (const std::string& line : lines(scan({"--panel-snapshot"}).out)) {
            if (line.rfind("RECLAIMABLE\t", 0) == 0) {
                return std::stoll(line.substr(12));
            }
        }
        ADD_FAILURE() << "no RECLAIMABLE line";
        return -1ll;
    };

    const std::int64_t first = reclaimable();
    EXPECT_EQ(git.folders(), projects);
    EXPECT_TRUE(exists(LinuxGitListings::filePath(home.home())));
    // The second snapshot takes the first one's answers.
    EXPECT_EQ(reclaimable(), first);
    EXPECT_EQ(git.folders(), std::vector<std::string>{});

    // A file forced into alpha's node_modules: alpha's repository alone is
    // asked, and its folder is no longer offered.
    ASSERT_TRUE(
        runProgram(git.real(), {"-C", projects[0], "add", "-f", "node_modules/dep/index.js"})
            .exitedWith(0));
    EXPECT_EQ(reclaimable(), first - treeBytes(projects[0] + "/node_modules"));
    EXPECT_EQ(git.folders(), std::vector<std::string>{projects[0]});
}

// --- Quick Clean ---------------------------------------------------------------

TEST_F(ScannerModes, QuickCleanTouchesNothingWithoutTheRightConfirmation) {
    const std::int64_t size =
        allocatedBytes(home.write(".cache/thumbnails/a.png", std::string(8000, 't')));
    const std::string cancelled = "Quick Clean cancelled: confirmation was not provided.\n";
    for (const std::optional<std::string>& input :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{kConfirmPermanent}, std::optional<std::string>{"yes\n"}}) {
        EXPECT_EQ(scan({"--quick-clean-safe", "trash"}, input).out, cancelled);
    }
    EXPECT_EQ(scan({"--quick-clean-safe", "permanent"}, kConfirmTrash).out, cancelled);
    EXPECT_EQ(allocatedBytes(home.path(".cache/thumbnails/a.png")), size);
    EXPECT_FALSE(exists(trashFiles()));
    EXPECT_FALSE(exists(historyFolder()));
}

TEST_F(ScannerModes, QuickCleanMovesTheSafeCachesToTheTrashAndRecordsTheRun) {
    const std::int64_t thumbs =
        allocatedBytes(home.write(".cache/thumbnails/large/a.png", std::string(8000, 't')));
    const std::int64_t fonts =
        allocatedBytes(home.write(".cache/fontconfig/cache-1", std::string(4000, 'f')));
    home.write(".cache/deno/gen.js", std::string(3000, 'd'));  // graded caution: stays
    // An item the planner refuses, whose name holds a line break and a byte
    // that is not UTF-8.
    const std::string odd = home.path(".cache/thumbnails/odd\nname\xff");
    ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);

    ProgramRun run = scan({"--quick-clean-safe", "trash"}, kConfirmTrash);
    EXPECT_EQ(run.out, "QUICK_RESULT\t2\t" + bytes(thumbs + fonts) + "\t1\t0\n" +
                           "SKIP\tUnsupported cache item: " + home.path(".cache/thumbnails/odd") +
                           " name\uFFFD\n");
    EXPECT_TRUE(text::isValidUtf8(run.out));
    EXPECT_FALSE(exists(home.path(".cache/thumbnails/large")));
    EXPECT_FALSE(exists(home.path(".cache/fontconfig/cache-1")));
    EXPECT_TRUE(exists(home.path(".cache/deno/gen.js")));
    const std::vector<std::string> trashed = entriesOf(trashFiles());
    ASSERT_EQ(trashed.size(), 2u);
    for (const std::string& name : trashed) {
        EXPECT_EQ(name.rfind("Quorvel-", 0), 0u) << name;
    }

    std::vector<CleanupRecord> records = history();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].mode, CleanupMode::trash);
    ASSERT_EQ(records[0].items.size(), 2u);
    for (const auto& it : records[0].items) {
        EXPECT_EQ(it.state, CleanupRecord::State::trashed);
    }
    EXPECT_TRUE(records[0].commands.empty());
    ASSERT_EQ(records[0].skipped.size(), 1u);
    EXPECT_EQ(records[0].processedBytes(), thumbs + fonts);
    EXPECT_LT(std::fabs(records[0].date.secondsSince(Date::now())), 60.0);

    // Nothing eligible is left: an empty result and no second record.
    EXPECT_EQ(scan({"--quick-clean-safe", "trash"}, kConfirmTrash).out,
              "QUICK_RESULT\t0\t0\t0\t0\n");
    EXPECT_EQ(history().size(), 1u);

    // Permanent removal: gone without a Trash entry; the snapshot counts it,
    // and not the earlier run's Trash moves.
    const std::int64_t again =
        allocatedBytes(home.write(".cache/fontconfig/cache-2", std::string(12000, 'f')));
    EXPECT_EQ(scan({"--quick-clean-safe", "permanent"}, kConfirmPermanent).out,
              "QUICK_RESULT\t1\t" + bytes(again) + "\t0\t0\n");
    EXPECT_FALSE(exists(home.path(".cache/fontconfig/cache-2")));
    EXPECT_EQ(entriesOf(trashFiles()).size(), 2u);
    records = history();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].mode, CleanupMode::permanent);
    ASSERT_EQ(records[0].items.size(), 1u);
    EXPECT_EQ(records[0].items[0].state, CleanupRecord::State::deleted);
    const std::string snapshot = scan({"--panel-snapshot"}).out;
    EXPECT_NE(snapshot.find("\nALL_TIME\t" + bytes(again) + "\nLAST_FREED\t" + bytes(again) + "\n"),
              std::string::npos)
        << snapshot;
    EXPECT_TRUE(notifications().empty());  // Quick Clean never notifies
}

// A folder deleted for good is taken from its staging name in the instant
// before the emptied folder leaves it (a shim moves it aside and hands the
// name to a link to a canary folder): all it held is gone, so the entry is
// recorded deleted, as when it is taken a moment earlier, and the link
// never reaches the entry's name or the canary.
TEST_F(ScannerModes, AFolderTakenFromItsStagingNameAsItIsRemovedIsRecordedDeleted) {
    home.write(".cache/thumbnails/large/a.png", std::string(8000, 't'));
    home.write(".cache/thumbnails/large/b.png", std::string(8000, 't'));
    const std::string aside = home.root() + "/aside";
    const std::string canary = home.mkdirs("canary");
    home.write("canary/keep", "precious");
    ProgramOptions options;
    options.input = kConfirmPermanent;
    options.workingFolder = home.home();
    // The shim is not built with the sanitizer whose runtime would come first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env = {
        {"LD_PRELOAD", QUORVEL_STAGING_SWAP_SHIM},
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
        {"QUORVEL_TEST_STAGING_WHEN", "removal"},
        {"QUORVEL_TEST_STAGING_ASIDE", aside},
        {"QUORVEL_TEST_STAGING_CANARY", canary}};
    ProgramRun run =
        runProgram("unshare", withFakeNotifier({"--quick-clean-safe", "permanent"}), options);
    ASSERT_TRUE(run.exitedWith(0)) << run.err;

    EXPECT_TRUE(entriesOf(aside).empty());  // the emptied folder, taken away
    EXPECT_EQ(readFile(canary + "/keep"), "precious");
    EXPECT_FALSE(exists(home.path(".cache/thumbnails/large")));
    const std::vector<CleanupRecord> records = history();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].items.size(), 1u);
    EXPECT_EQ(records[0].items[0].state, CleanupRecord::State::deleted)
        << records[0].items[0].message.value_or("");
}

TEST_F(ScannerModes, QuickCleanReportsAHistoryThatCouldNotBeSaved) {
    const std::int64_t size =
        allocatedBytes(home.write(".cache/thumbnails/a.png", std::string(8000, 't')));
    home.mkdirs(".local/state/quorvel-linux");
    home.symlink(home.mkdirs("elsewhere"), ".local/state/quorvel-linux/history");
    EXPECT_EQ(scan({"--quick-clean-safe", "trash"}, kConfirmTrash).out,
              "QUICK_RESULT\t1\t" + bytes(size) + "\t0\t1\n");
    // The item went to the Trash all the same; nothing was written through the link.
    EXPECT_EQ(entriesOf(trashFiles()).size(), 1u);
    EXPECT_TRUE(entriesOf(home.path("elsewhere")).empty());
}

// Another clean-up of the home holds its lock: nothing is touched or
// recorded, and why is the first skip line, ahead of the plan's own lines,
// of which the tray lists only the first eight.
TEST_F(ScannerModes, AQuickCleanRefusedByTheLockGivesItsReasonFirst) {
    const std::string cache = home.write(".cache/thumbnails/a.png", std::string(8000, 't'));
    for (int i = 0; i < 9; ++i) {
        const std::string pipe = home.path(".cache/thumbnails/pipe-" + std::to_string(i));
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // refused by the planner
    }
    makeFolders(historyFolder(), 0700);
    const int lock =
        ::open((historyFolder() + "/clean-up.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    for (const auto& [mode, confirmation] :
         {std::pair{"trash", kConfirmTrash}, std::pair{"permanent", kConfirmPermanent}}) {
        SCOPED_TRACE(mode);
        const std::vector<std::string> out =
            lines(scan({"--quick-clean-safe", mode}, confirmation).out);
        ASSERT_EQ(out.size(), 11u);
        EXPECT_EQ(out[0], "QUICK_RESULT\t0\t0\t10\t0");
        EXPECT_EQ(out[1], "SKIP\t" + std::string(LinuxCleanupRecorder::kBusy));
        for (std::size_t i = 2; i < out.size(); ++i) {
            EXPECT_EQ(out[i].rfind("SKIP\tUnsupported cache item: ", 0), 0u) << out[i];
        }
    }
    EXPECT_TRUE(exists(cache));
    EXPECT_FALSE(exists(trashFiles()));
    EXPECT_EQ(entriesOf(historyFolder()), std::vector<std::string>{"clean-up.lock"});
    ::close(lock);
}

// Nothing eligible: the run makes nothing, neither the history folder and
// its lock nor a Trash.
TEST_F(ScannerModes, AQuickCleanWithNothingToDoLeavesTheHomeAsItWas) {
    home.write(".cache/deno/gen.js", std::string(3000, 'd'));  // graded caution
    auto tree = [this] {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.home())) {
            paths.push_back(entry.path().string());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::vector<std::string> before = tree();
    EXPECT_EQ(scan({"--quick-clean-safe", "trash"}, kConfirmTrash).out,
              "QUICK_RESULT\t0\t0\t0\t0\n");
    EXPECT_EQ(scan({"--quick-clean-safe", "permanent"}, kConfirmPermanent).out,
              "QUICK_RESULT\t0\t0\t0\t0\n");
    EXPECT_EQ(tree(), before);
}

// A folder left under a staging name that no history names is named by every
// plan: Quick Cleans whose only news it would be record nothing and print no
// SKIP line, so the tray shows no dialog, however often they run.
TEST_F(ScannerModes, QuickCleansBesideAnUnnamedStagingFolderRecordNothing) {
    const std::string orphan =
        home.path(std::string(".cache/thumbnails/") + LinuxCleanupJournal::stagingName());
    home.write(orphan.substr(home.home().size() + 1) + "/part", std::string(4000, 'p'));
    EXPECT_EQ(scan({"--quick-clean-safe", "trash"}, kConfirmTrash).out,
              "QUICK_RESULT\t0\t0\t0\t0\n");
    EXPECT_EQ(scan({"--quick-clean-safe", "permanent"}, kConfirmPermanent).out,
              "QUICK_RESULT\t0\t0\t0\t0\n");
    EXPECT_TRUE(exists(orphan + "/part"));
    EXPECT_FALSE(exists(historyFolder()));
    EXPECT_FALSE(exists(trashFiles()));

    // Quick Clean's plan still says where it is.
    const std::vector<FileScanRule> catalog = LinuxCatalog::rules(processEnvironment());
    std::vector<FileScanSnapshot> rows;
    for (const FileScanSnapshot& row :
         LinuxQuickClean::eligible(FileScanEngine::scan(catalog, {}))) {
        rows.push_back(row.selecting(true));
    }
    const LinuxCleanupPlan plan = LinuxCleanup::plan(rows, catalog, home.home(), {});
    EXPECT_TRUE(plan.entries.empty());
    EXPECT_EQ(plan.skippedPaths, std::vector<std::string>{
                                     std::string(LinuxCleanup::kUnjournalledStagingLine) + orphan});
}

// --- Notification threshold and background cycle ----------------------------------

std::string summaryLine(std::int64_t estimate) {
    return "Quorvel Linux background scan: " + text::formatByteCount(estimate) +
           " of Safe caches available now. No files were deleted.\n";
}

std::string safeCacheNotification(std::int64_t estimate) {
    return "--app-name=Quorvel Linux|--icon=app.quorvel.Linux|Safe caches are ready to clean|"
           "Quorvel found about " +
           text::formatByteCount(estimate) + " of safe caches. Open the app to review them.|";
}

TEST_F(ScannerModes, ThresholdNotificationComesAtMostEveryTwelveHoursSharedThroughTheStamp) {
    if (auto why = noRoomFor(kGB + 4096)) {
        GTEST_SKIP() << *why;
    }
    const std::int64_t estimate = allocated(".cache/thumbnails/big.bin", kGB + 4096);
    ASSERT_GE(estimate, kGB);
    const std::string stamp = home.path(".local/state/quorvel-linux/last-storage-notification");
    auto writeStamp = [&](double secondsAgo) {
        writeFile(stamp, std::to_string(Date::now().unixTime() - secondsAgo) + "\n", 0600);
    };
    auto notifiedAfter = [&](const std::vector<std::string>& args) {
        const std::size_t before = notifications().size();
        EXPECT_EQ(scan(args).out, summaryLine(estimate)) << args[0] << " " << args[1];
        return notifications().size() > before;
    };
    const std::vector<std::string> threshold1 = {"--notify-threshold-gb", "1"};

    EXPECT_TRUE(notifiedAfter(threshold1));
    EXPECT_EQ(notifications().back(), safeCacheNotification(estimate));
    ASSERT_TRUE(exists(stamp));
    const double recorded = std::stod(readFile(stamp));
    EXPECT_LT(std::fabs(recorded - Date::now().unixTime()), 60.0);

    EXPECT_FALSE(notifiedAfter(threshold1));  // just notified
    writeStamp(43'150);                       // by the desktop program, a little under 12 h ago
    EXPECT_FALSE(notifiedAfter(threshold1));
    writeStamp(43'260);
    EXPECT_TRUE(notifiedAfter(threshold1));
    writeStamp(-600);  // in the future
    EXPECT_FALSE(notifiedAfter(threshold1));
    // A stamp that is a pipe reads as no stamp instead of stalling the check.
    std::filesystem::remove(stamp);
    ASSERT_EQ(::mkfifo(stamp.c_str(), 0600), 0);
    EXPECT_TRUE(notifiedAfter(threshold1));
    EXPECT_FALSE(notifiedAfter(threshold1));

    // 0 never notifies; the estimate must reach the threshold.
    std::filesystem::remove(stamp);
    EXPECT_FALSE(notifiedAfter({"--notify-threshold-gb", "0"}));
    EXPECT_FALSE(notifiedAfter({"--notify-threshold-gb", "2"}));
    EXPECT_FALSE(exists(stamp));

    // A failed notification leaves no stamp, so the next check tries again.
    writeFile(notifyStatus, "1\n");
    EXPECT_TRUE(notifiedAfter(threshold1));
    EXPECT_FALSE(exists(stamp));

    // The threshold check never measures the network or cleans anything.
    EXPECT_FALSE(exists(nmcliLog));
    EXPECT_TRUE(exists(home.path(".cache/thumbnails/big.bin")));
}

TEST_F(ScannerModes, BackgroundCycleWithAutoCleanOffSummarisesAndChecksTheThreshold) {
    if (auto why = noRoomFor(kGB + 4096)) {
        GTEST_SKIP() << *why;
    }
    const std::int64_t estimate = allocated(".cache/thumbnails/big.bin", kGB);
    // Network tests on: the cycle asks nmcli first (which says metered).
    automation({.networkSpeedTests = true});
    EXPECT_EQ(scan({"--background-cycle", "1"}).out, summaryLine(estimate));
    EXPECT_EQ(notifications(), (std::vector<std::string>{safeCacheNotification(estimate)}));
    EXPECT_TRUE(exists(nmcliLog));
    EXPECT_TRUE(exists(home.path(".cache/thumbnails/big.bin")));

    // Auto Clean on, but only caches untouched for 7 days may go: nothing
    // qualifies, so the cycle summarises as if it were off.
    automation({.autoClean = true, .autoCleanThresholdGB = 1, .autoCleanMinAgeDays = 7});
    EXPECT_EQ(scan({"--background-cycle", "0"}).out, summaryLine(estimate));
    EXPECT_TRUE(exists(home.path(".cache/thumbnails/big.bin")));
    EXPECT_FALSE(exists(historyFolder()));
}

TEST_F(ScannerModes, BackgroundCycleRunsAutoCleanIntoTheTrashWithItsRecord) {
    if (auto why = noRoomFor(kGB + 4096)) {
        GTEST_SKIP() << *why;
    }
    const std::int64_t big = allocated(".cache/thumbnails/big.bin", kGB);
    const std::int64_t fonts =
        allocatedBytes(home.write(".cache/fontconfig/cache-1", std::string(4000, 'f')));
    home.write(".config/quorvel-linux/panel-cleaning.json", R"({"moveToTrash":false})");
    automation({.autoClean = true, .autoCleanThresholdGB = 1});

    EXPECT_EQ(scan({"--background-cycle", "1"}).out,
              "AUTO_RESULT\t2\t" + bytes(big + fonts) + "\t0\t1\n");
    EXPECT_EQ(notifications(),
              (std::vector<std::string>{
                  "--app-name=Quorvel Linux|--icon=app.quorvel.Linux|Quorvel Auto Clean|Moved " +
                  text::formatByteCount(big + fonts) +
                  " of Safe caches to Trash. Restore items from Cleaning History if needed.|"}));
    // Always into the Trash, whatever the panel's cleaning mode says.
    EXPECT_EQ(entriesOf(trashFiles()).size(), 2u);
    EXPECT_FALSE(exists(home.path(".cache/thumbnails/big.bin")));
    const std::vector<CleanupRecord> records = history();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].mode, CleanupMode::trash);
    EXPECT_EQ(records[0].items.size(), 2u);
    EXPECT_EQ(records[0].knownFreedBytes(), 0);
    EXPECT_EQ(records[0].processedBytes(), big + fonts);
    // The safe-cache notification and its stamp belong to the summary path only.
    EXPECT_FALSE(exists(home.path(".local/state/quorvel-linux/last-storage-notification")));
}

TEST_F(ScannerModes, BackgroundCycleCleansIdleProjectArtifactsBeforeItsScan) {
    // Project auto clean runs while free space is below 500 GB, its highest
    // threshold: the home gets a small volume of its own, so that holds on any
    // machine.
    PrivateTmpfs smallVolume(home.home());
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(home.home().c_str(), &volume), 0);
    if (static_cast<double>(volume.f_bavail) * volume.f_frsize >= 500.0 * kGB) {
        GTEST_SKIP() << "no small volume for the home (" << smallVolume.unavailable().value_or("")
                     << ") and this one has more than 500 GB free, so project auto clean never "
                        "runs";
    }
    auto project = [&](const std::string& name) {
        home.write("Projects/" + name + "/Cargo.toml", "[package]\n");
        const std::string target = home.path("Projects/" + name + "/target");
        home.write("Projects/" + name + "/target/debug/" + name, std::string(40'000, 'b'));
        timespec when[2];
        when[0].tv_sec = when[1].tv_sec = ::time(nullptr) - 30 * 86'400;
        when[0].tv_nsec = when[1].tv_nsec = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(target)) {
            ::utimensat(AT_FDCWD, entry.path().c_str(), when, AT_SYMLINK_NOFOLLOW);
        }
        ::utimensat(AT_FDCWD, target.c_str(), when, AT_SYMLINK_NOFOLLOW);
        return target;
    };
    auto settings = [&](const std::string& moveToTrash) {
        home.write(".config/quorvel-linux/automation.json",
                   R"({"autoCleanEnabled":false,"autoCleanThresholdGB":10,"autoCleanMinAgeDays":0,)"
                   R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":0,)"
                   R"("networkSpeedTests":false,"projectAutomation":{"enabled":true,)"
                   R"("freeSpaceThresholdGB":500,"idleDays":7,"includeDependencies":false,)"
                   R"("selectedProjectsOnly":false,"selectedProjectPaths":[]})" +
                       moveToTrash + "}");
    };
    const std::string summary = summaryLine(0);

    const std::string alpha = project("alpha");
    settings("");
    // The threshold check never cleans projects.
    EXPECT_EQ(scan({"--notify-threshold-gb", "1"}).out, summary);
    EXPECT_TRUE(exists(alpha + "/debug"));

    EXPECT_EQ(scan({"--background-cycle", "1"}).out, summary);
    EXPECT_FALSE(exists(alpha + "/debug"));
    EXPECT_EQ(notifications(),
              (std::vector<std::string>{
                  "--app-name=Quorvel Linux|--icon=app.quorvel.Linux|Quorvel Project Auto "
                  "Clean|Project artifacts moved to Trash. Space is reclaimed after emptying "
                  "Trash.|"}));

    const std::string beta = project("beta");
    const std::int64_t freed = treeBytes(beta + "/debug");
    settings(R"(,"projectMoveToTrash":false)");
    EXPECT_EQ(scan({"--background-cycle", "1"}).out, summary);
    EXPECT_FALSE(exists(beta + "/debug"));
    ASSERT_EQ(notifications().size(), 2u);
    EXPECT_EQ(notifications()[1],
              "--app-name=Quorvel Linux|--icon=app.quorvel.Linux|Quorvel Project Auto "
              "Clean|Project artifacts cleaned: " +
                  text::formatByteCount(freed) + ".|");
    const std::vector<CleanupRecord> records = history();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].mode, CleanupMode::permanent);
    EXPECT_EQ(records[0].knownFreedBytes(), freed);
    EXPECT_EQ(records[1].mode, CleanupMode::trash);
}

// --- Smart Trigger watcher --------------------------------------------------------

// A watcher run beside the test with its output in a file.
class Watcher {
public:
    Watcher(const std::vector<std::string>& argv, const std::string& output,
            const std::string& input = "/dev/null")
        : output_(output) {
        std::vector<std::string> all = {"unshare"};
        all.insert(all.end(), argv.begin(), argv.end());
        std::vector<char*> raw;
        for (auto& a : all) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = ::open((output + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            int in = ::open(input.c_str(), O_RDONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execvp("unshare", raw.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
    }
    ~Watcher() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    std::string out() const { return readFile(output_); }
    std::string err() const { return readFile(output_ + ".err"); }

    // Waits until the output holds count lines.
    bool waitForLines(std::size_t count, double seconds) const {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (lines(out()).size() < count) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Stops the watcher (SIGSTOP) at a moment it is sleeping between two
    // polls, so that whatever happens until thaw() falls into one poll however
    // busy the machine is. False when no such moment came within seconds.
    bool freezeBetweenPolls(double seconds) {
        const std::string proc = "/proc/" + std::to_string(pid_);
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            ::kill(pid_, SIGSTOP);
            for (int i = 0; i < 200 && stateOf(proc) != 'T'; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // While stopped, the main thread's system call is the one it was in.
            long call = -1;
            std::ifstream(proc + "/syscall") >> call;
            if (call == SYS_nanosleep || call == SYS_clock_nanosleep) {
                return true;
            }
            ::kill(pid_, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
        return false;
    }
    void thaw() { ::kill(pid_, SIGCONT); }

    // It has not ended yet (a zombie has).
    bool running() const {
        const char state = stateOf("/proc/" + std::to_string(pid_));
        return state != 0 && state != 'Z';
    }

    // Waits until the watcher has made a whole poll after this call: frozen
    // between polls, thawed, and frozen between polls again once it has read
    // more (a poll reads the process table, the pause reads nothing). The
    // watcher runs on afterwards.
    bool waitForPoll(double seconds) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        auto left = [&] {
            return std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        };
        if (!freezeBetweenPolls(left())) {
            return false;
        }
        const long long before = bytesRead();
        thaw();
        while (left() > 0) {
            if (!freezeBetweenPolls(left())) {
                return false;
            }
            const bool polled = bytesRead() > before;
            thaw();
            if (polled) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Sends the signal and waits for the exit; the exit status (128 + the
    // signal when one ended it), or -1 when it did not end within seconds.
    int terminate(double seconds, int signal = SIGTERM) {
        ::kill(pid_, signal);
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    long long bytesRead() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/io");
        for (std::string key; in >> key;) {
            long long value = 0;
            in >> value;
            if (key == "rchar:") {
                return value;
            }
        }
        return -1;
    }

    static char stateOf(const std::string& proc) {
        std::ifstream in(proc + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
    }

    std::string output_;
    pid_t pid_ = -1;
};

TEST_F(ScannerModes, WatcherEndsAtOnceWithoutSmartTriggers) {
    EXPECT_EQ(scan({"--watch-app-quits"}).out, "");  // no settings
    automation({});
    EXPECT_EQ(scan({"--watch-app-quits"}).out, "");  // switched off
}

TEST_F(ScannerModes, WatcherCleansEachToolThatQuitInNameOrder) {
    // Only this test's processes: a ChatGPT or Cline running elsewhere on the
    // machine would hide the quits.
    inPrivateProcessTable([&] {
        automation({.smartTriggers = true});
        const std::int64_t chatgpt =
            allocatedBytes(home.write(".cache/ChatGPT/Cache/data_1", std::string(6000, 'c')));
        const std::int64_t cline =
            allocatedBytes(home.write(".cache/cline/blob", std::string(3000, 'l')));
        home.write(".cache/thumbnails/a.png", std::string(5000, 't'));  // no tool to quit: stays

        // Both tools run before the watcher starts, as renamed copies of sleep.
        auto chatgptApp = std::make_unique<BackgroundProcess>(
            copyOfSleep(home.path("apps"), "chatgpt"), std::vector<std::string>{"600"});
        auto clineApp = std::make_unique<BackgroundProcess>(copyOfSleep(home.path("apps"), "cline"),
                                                            std::vector<std::string>{"600"});
        ASSERT_TRUE(chatgptApp->waitForName("chatgpt"));
        ASSERT_TRUE(clineApp->waitForName("cline"));

        Watcher watcher(withFakeNotifier({"--watch-app-quits"}), home.root() + "/watcher.out");
        ASSERT_TRUE(watcher.waitForLines(1, 60)) << watcher.out() << watcher.err();
        EXPECT_EQ(watcher.out(), "Quorvel Smart Triggers watching supported user applications.\n");

        // Both quit within one poll interval: ChatGPT sorts before Cline. The
        // watcher is held between two polls meanwhile, so no poll sees one gone
        // and the other still running.
        ASSERT_TRUE(watcher.freezeBetweenPolls(30)) << watcher.out() << watcher.err();
        clineApp.reset();
        chatgptApp.reset();
        watcher.thaw();
        ASSERT_TRUE(watcher.waitForLines(3, 60)) << watcher.out() << watcher.err();
        EXPECT_EQ(watcher.out(),
                  "Quorvel Smart Triggers watching supported user applications.\n"
                  "TRIGGER_RESULT\tChatGPT\t1\t" +
                      bytes(chatgpt) +
                      "\t0\t1\n"
                      "TRIGGER_RESULT\tCline\t1\t" +
                      bytes(cline) + "\t0\t1\n");
        // Each notification follows its record line.
        for (int i = 0; i < 200 && notifications().size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(notifications(),
                  (std::vector<std::string>{
                      "--app-name=Quorvel Linux|--icon=app.quorvel.Linux|Quorvel cleaned ChatGPT "
                      "caches|Moved " +
                          text::formatByteCount(chatgpt) + " to Trash after ChatGPT quit.|",
                      "--app-name=Quorvel Linux|--icon=app.quorvel.Linux|Quorvel cleaned Cline "
                      "caches|Moved " +
                          text::formatByteCount(cline) + " to Trash after Cline quit.|"}));
        EXPECT_FALSE(exists(home.path(".cache/ChatGPT/Cache")));
        EXPECT_FALSE(exists(home.path(".cache/cline/blob")));
        EXPECT_TRUE(exists(home.path(".cache/thumbnails/a.png")));
        EXPECT_EQ(entriesOf(trashFiles()).size(), 2u);
        const std::vector<CleanupRecord> records = history();
        ASSERT_EQ(records.size(), 2u);
        for (const CleanupRecord& record : records) {
            EXPECT_EQ(record.mode, CleanupMode::trash);
            EXPECT_EQ(record.items.size(), 1u);
        }

        // A tool that quits after Smart Triggers were switched off is dropped.
        auto again = std::make_unique<BackgroundProcess>(copyOfSleep(home.path("apps"), "chatgpt"),
                                                         std::vector<std::string>{"600"});
        ASSERT_TRUE(again->waitForName("chatgpt"));
        home.write(".cache/ChatGPT/Cache/data_2", std::string(6000, 'c'));
        ASSERT_TRUE(watcher.waitForPoll(30));  // seen running by a poll
        automation({});
        again.reset();
        ASSERT_TRUE(watcher.waitForPoll(30));  // seen gone by the next
        EXPECT_EQ(lines(watcher.out()).size(), 3u) << watcher.out();
        EXPECT_TRUE(exists(home.path(".cache/ChatGPT/Cache/data_2")));

        // The service stopping ends the watcher with status 0.
        EXPECT_EQ(watcher.terminate(10), 0);
        EXPECT_EQ(watcher.err(), "");
    });
}

// --- Excluded folders -------------------------------------------------------------

// What the user excluded stays whole in every clean-up of the scanner, as the
// window leaves it out: a Safe cache excluded whole, a folder of the user's
// own inside another cache (that cache then stays whole too) and one inside a
// cache of the tool a Smart Trigger cleans after. The caches beside them are
// cleaned, and the panel snapshot counts only those.
TEST_F(ScannerModes, ExcludedFoldersStayWholeInEveryCleanUp) {
    if (auto why = noRoomFor(kGB + (64 << 20))) {
        GTEST_SKIP() << *why;
    }
    inPrivateProcessTable([&] {
        automation(
            {.autoClean = true,
             .autoCleanThresholdGB = 1,
             .smartTriggers = true,
             .excludedFolders = {home.path(".cache/go-build"), home.path(".cache/thumbnails/keep"),
                                 home.path(".config/ChatGPT/Crashpad/keep")}});
        const std::vector<std::string> kept = {".cache/go-build", ".cache/thumbnails",
                                               ".config/ChatGPT/Crashpad"};
        std::int64_t fonts = 0;
        std::int64_t chatgpt = 0;
        auto lay = [&] {
            for (const char* tree : {".cache", ".config/ChatGPT", ".local/share/Trash"}) {
                removeTree(home.path(tree));
            }
            removeTree(historyFolder());
            home.write(".cache/go-build/aa/obj-d", std::string(5000, 'g'));
            home.write(".cache/thumbnails/keep/mine.png", std::string(5000, 'k'));
            home.write(".cache/thumbnails/large/a.png", std::string(5000, 't'));
            home.write(".config/ChatGPT/Crashpad/keep/note.txt", std::string(5000, 'n'));
            home.write(".config/ChatGPT/Crashpad/reports/r.dmp", std::string(5000, 'r'));
            chatgpt =
                allocatedBytes(home.write(".cache/ChatGPT/Cache/data_1", std::string(6000, 'c')));
            fonts = allocated(".cache/fontconfig/big.bin", kGB);
        };
        auto trees = [&] {
            std::vector<std::int64_t> bytes;
            for (const std::string& tree : kept) {
                bytes.push_back(treeBytes(home.path(tree)));
            }
            return bytes;
        };

        lay();
        const std::vector<std::string> snapshot = lines(scan({"--panel-snapshot"}).out);
        ASSERT_GE(snapshot.size(), 3u) << joined(snapshot);
        EXPECT_EQ(snapshot[1], "SAFE\t" + bytes(fonts + chatgpt));
        EXPECT_EQ(snapshot[2], "QUICK\t" + bytes(fonts + chatgpt));

        // The watcher of a Smart Trigger: ChatGPT runs, then quits.
        auto smartTrigger = [&] {
            auto app = std::make_unique<BackgroundProcess>(
                copyOfSleep(home.path("apps"), "chatgpt"), std::vector<std::string>{"600"});
            EXPECT_TRUE(app->waitForName("chatgpt"));
            Watcher watcher(withFakeNotifier({"--watch-app-quits"}), home.root() + "/watcher.out");
            EXPECT_TRUE(watcher.waitForLines(1, 60)) << watcher.err();
            app.reset();
            EXPECT_TRUE(watcher.waitForLines(2, 60)) << watcher.out() << watcher.err();
            return lines(watcher.out()).back() + "\n";
        };
        const struct {
            const char* name;
            std::function<std::string()> run;
            std::string out;  // once laid out
            bool cleansFonts;
        } cases[] = {
            {"quick clean",
             [&] {
                 return scan({"--quick-clean-safe", "trash"}, kConfirmTrash).out;
             },
             "QUICK_RESULT\t2\t%\t0\t0\n", true},
            {"permanent quick clean",
             [&] {
                 return scan({"--quick-clean-safe", "permanent"}, kConfirmPermanent).out;
             },
             "QUICK_RESULT\t2\t%\t0\t0\n", true},
            {"auto clean",
             [&] {
                 return scan({"--background-cycle", "1"}).out;
             },
             "AUTO_RESULT\t2\t%\t0\t1\n", true},
            {"smart trigger", smartTrigger, "TRIGGER_RESULT\tChatGPT\t1\t%\t0\t1\n", false},
        };
        for (const auto& c : cases) {
            lay();
            const std::vector<std::int64_t> before = trees();
            std::string expected = c.out;
            expected.replace(expected.find('%'), 1,
                             bytes(c.cleansFonts ? fonts + chatgpt : chatgpt));
            EXPECT_EQ(c.run(), expected) << c.name;
            EXPECT_EQ(trees(), before) << c.name;
            EXPECT_FALSE(exists(home.path(".cache/ChatGPT/Cache"))) << c.name;
            EXPECT_EQ(exists(home.path(".cache/fontconfig/big.bin")), !c.cleansFonts) << c.name;
        }
    });
}

// --- Runs that end early ----------------------------------------------------------

// A clean-up ended by a signal part-way leaves a record of exactly what it did:
// SIGTERM, SIGINT, SIGHUP (a closed terminal) and SIGQUIT stop it between two
// entries and the record is saved; after SIGKILL the next history load
// completes the record from the run's journal.
TEST_F(ScannerModes, ARunEndedPartWayKeepsARecordOfWhatItDid) {
    if (auto why = noRoomFor(kGB + (64 << 20))) {
        GTEST_SKIP() << *why;
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int signal;
    };
    const std::vector<Case> cases = {
        {"quick clean, killed", {"--quick-clean-safe", "trash"}, kConfirmTrash, SIGKILL},
        {"quick clean, terminated", {"--quick-clean-safe", "trash"}, kConfirmTrash, SIGTERM},
        {"permanent quick clean, interrupted",
         {"--quick-clean-safe", "permanent"},
         kConfirmPermanent,
         SIGINT},
        {"auto clean, terminated", {"--background-cycle", "1"}, "", SIGTERM},
        {"quick clean, hung up", {"--quick-clean-safe", "trash"}, kConfirmTrash, SIGHUP},
        {"permanent quick clean, hung up",
         {"--quick-clean-safe", "permanent"},
         kConfirmPermanent,
         SIGHUP},
        {"auto clean, quit", {"--background-cycle", "1"}, "", SIGQUIT},
    };
    constexpr int kItems = 3000;
    automation({.autoClean = true, .autoCleanThresholdGB = 1});
    for (const auto& c : cases) {
        removeTree(home.path(".local/share/Trash"));
        removeTree(historyFolder());
        removeTree(home.path(".cache/thumbnails"));
        allocated(".cache/thumbnails/big.bin", kGB);
        for (int i = 0; i < kItems; ++i) {
            home.write(".cache/thumbnails/item-" + std::to_string(i), "t");
        }
        const std::string input = home.root() + "/input";
        writeFile(input, c.input);
        Watcher run(withFakeNotifier(c.args), home.root() + "/run.out", input);

        // The first record appears once the first item is done; a run that
        // saved only at its end would have nothing left to do by then.
        // (A name not ending in ".json" is a save still being written.)
        auto saved = [&] {
            for (const std::string& name : entriesOf(historyFolder())) {
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
                    return true;
                }
            }
            return false;
        };
        // However slow a loaded machine makes the scan before it, the wait
        // lasts as long as the run: until its first record, or its end.
        while (!saved() && run.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(saved()) << c.name << ": " << run.err();
        const int status = run.terminate(60, c.signal);
        if (c.signal == SIGKILL) {
            EXPECT_EQ(status, 128 + SIGKILL) << c.name;
        } else {
            // Stopped between entries, saved, and reported as usual.
            EXPECT_EQ(status, 0) << c.name << ": " << run.err();
            EXPECT_NE(run.out().find(c.args[0] == "--background-cycle" ? "AUTO_RESULT\t"
                                                                       : "QUICK_RESULT\t"),
                      std::string::npos)
                << c.name << ": " << run.out();
        }

        const std::vector<CleanupRecord> records = history();
        ASSERT_EQ(records.size(), 1u) << c.name;
        const bool trash = c.args[1] != "permanent";
        std::set<std::string> recorded;
        for (const auto& it : records[0].items) {
            EXPECT_EQ(it.state,
                      trash ? CleanupRecord::State::trashed : CleanupRecord::State::deleted)
                << c.name;
            EXPECT_FALSE(exists(it.originalPath)) << c.name << ": " << it.originalPath;
            if (trash) {
                ASSERT_TRUE(it.trashIdentifier) << c.name;
                EXPECT_TRUE(exists(trashFiles() + "/" + *it.trashIdentifier)) << c.name;
                recorded.insert(*it.trashIdentifier);
            }
        }
        ASSERT_FALSE(records[0].items.empty()) << c.name;
        const std::size_t left = entriesOf(home.path(".cache/thumbnails")).size();
        const std::size_t gone = kItems + 1 - left;
        if (c.signal == SIGKILL) {
            // Killed part-way: the next load folds the run's journal into its
            // record, so every entry gone is on it.
            EXPECT_GT(left, 0u) << c.name;
            EXPECT_EQ(records[0].items.size(), gone) << c.name;
        } else {
            EXPECT_EQ(records[0].items.size(), gone) << c.name;
            if (trash) {
                const std::vector<std::string> trashed = entriesOf(trashFiles());
                EXPECT_EQ(std::set<std::string>(trashed.begin(), trashed.end()), recorded)
                    << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
