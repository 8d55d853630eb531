// quorvel-scan as a real process: its argument shapes, the Quick Clean
// confirmation and the read-only report of a temporary home.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "linux/cleanup/LinuxQuickCleanConfirmation.hpp"
#include "platform/Text.hpp"
#include "tests/support/FakeModelServer.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/ModelStores.hpp"
#include "tests/support/ProjectTree.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel::testing {
namespace {

// Compared with the whole of stdout, so the final newline and the "…" in the ranges have to match
// exactly.
const std::string kUsage =
    "Usage: quorvel-scan [--background-cycle 0…1000 | --watch-app-quits | "
    "--notify-threshold-gb 0…1000 | --panel-snapshot | --quick-clean-safe trash|permanent]\n";

// The tool families the command catalog reports, as the report names them.
const char* const kToolFamilies[] = {"Docker / ",   "Podman / ", "Ubuntu Packages / ",
                                     "Homebrew / ", "Snap / ",   "Flatpak / "};

// A row counts only if it begins with the family name and its " / ", so the same word further
// along in another row's title does not match.
bool isToolRow(const std::string& line) {
    for (const char* family : kToolFamilies) {
        if (line.rfind(family, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The report without the command rows, whose APT and Snap lines depend on the
// machine's own package folders.
std::string withoutToolRows(const std::string& report) {
    // A newline is put back after each line kept, so the result ends in one even if the report did
    // not. Comparisons made through this function therefore do not check the report's last
    // newline.
    std::istringstream in(report);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (!isToolRow(line)) {
            kept += line + "\n";
        }
    }
    return kept;
}

// Gives each test its own home and cuts the scanner off from this machine's caches and engines.
// Tests fill the home, replace a fake where they need an answer, and then call scan().
struct Scanner : ::testing::Test {
    // Has to stay declared before tools, whose initializer takes its folder from home.root();
    // members are built in the order of their declaration.
    TempHome home;
    // Container engines and Homebrew are faked first on PATH (by default they
    // fail, so a real one on this machine is never asked); Flatpak sees only
    // empty private installations.
    FakeToolFolder tools{home.root() + "/tools"};
    Scanner() {
        // Several of these move a cache or settings folder somewhere else, so a value inherited
        // from the developer's shell would lead the scanner out of the temporary home.
        for (const char* name :
             {"CODEX_HOME", "NPM_CONFIG_CACHE", "npm_config_cache", "CARGO_HOME", "PIP_CACHE_DIR",
              "QUORVEL_TRACE_LOG", "QUORVEL_SCAN_TIMING", "QUORVEL_FLATPAK_HELPER"}) {
            home.env().unset(name);
        }
        // A test that wants an answer from one of these adds the same name again with its own
        // script, as is done for docker and brew further down.
        for (const char* name : {"docker", "podman", "brew"}) {
            tools.add(name, "echo 'not available in this test' >&2; exit 1");
        }
        // The folders are created as well as named, so that Flatpak is given places that exist and
        // hold nothing.
        for (const char* name : {"FLATPAK_USER_DIR", "FLATPAK_SYSTEM_DIR", "FLATPAK_CONFIG_DIR"}) {
            const std::string folder = home.root() + "/" + name;
            makeFolders(folder);
            home.env().set(name, folder);
        }
    }
    // Each call also checks for exit status 0 and an empty stderr, so a run that should fail
    // cannot go through here. The checks do not end the test, and the caller still gets the
    // output. Leaving out the input differs from passing "": the first gives the scanner a closed
    // input, the second an open one without data.
    ProgramRun scan(const std::vector<std::string>& args, std::optional<std::string> input = {}) {
        ProgramOptions options;
        options.input = std::move(input);
        options.workingFolder = home.home();
        ProgramRun run = runProgram(builtProgram("quorvel-scan"), args, options);
        EXPECT_TRUE(run.exitedWith(0)) << "status " << run.exitCode << " signal " << run.signal;
        EXPECT_EQ(run.err, "");
        return run;
    }
};

// Brackets keep the boundaries visible in a failure message: the arguments --background-cycle and
// 1001 are shown as [--background-cycle][1001], and an empty one as [].
std::string joinArgs(const std::vector<std::string>& args) {
    std::string shown;
    for (const auto& a : args) {
        shown += "[" + a + "]";
    }
    return shown;
}

// The cases cover an argument too many, one too few, wrong letter case, a value one above the
// limit, a number with a unit and an unknown option. As scan() checks, the usage line goes to
// stdout with status 0, and this holds for --help too.
TEST_F(Scanner, ArgumentsOutsideTheShapesPrintTheUsageLine) {
    const std::vector<std::vector<std::string>> bad = {
        {"--panel-snapshot", "extra"},
        {"--quick-clean-safe", "TRASH"},
        {"--background-cycle", "1001"},
        {"--notify-threshold-gb", "5GB"},
        {"--notify-threshold-gb"},
        {"--Watch-App-Quits"},
        {"--help"},
        {"--quick-clean-safe", "trash", "x"},
    };
    for (const auto& args : bad) {
        EXPECT_EQ(scan(args).out, kUsage) << joinArgs(args);
    }
}

// Both "+5" and "05" have to be read as the number 5. A parser that took bare digits only, or
// refused a leading zero, would print the usage line here.
TEST_F(Scanner, SignedAndZeroPaddedThresholdsSelectTheirModes) {
    // An empty home: no safe caches, so no notification either.
    const std::string summary =
        "Quorvel Linux background scan: 0 bytes of Safe caches available now. No files were "
        "deleted.\n";
    EXPECT_EQ(scan({"--notify-threshold-gb", "+5"}).out, summary);
    EXPECT_EQ(scan({"--notify-threshold-gb", "05"}).out, summary);
    // Only the first line of the snapshot is fixed by this test; what follows it is left open.
    EXPECT_EQ(scan({"--panel-snapshot"}).out.rfind("PANEL\t1\n", 0), 0u);
    EXPECT_EQ(scan({"--watch-app-quits"}).out, "");  // Smart Triggers are off
}

// Missing input, empty input and the line of the other mode must all cancel. The third matters
// most: consent to permanent deletion may not be taken as consent to the trash mode.
TEST_F(Scanner, QuickCleanNeedsTheConfirmationLineOfItsMode) {
    // Taken from the program's own class, so a change of wording there does not break the test.
    // The newline completes it as a line of input.
    const std::string kConfirmPermanent =
        std::string(LinuxQuickCleanConfirmation::line(CleanupMode::permanent)) + "\n";
    const std::string cancelled = "Quick Clean cancelled: confirmation was not provided.\n";
    EXPECT_EQ(scan({"--quick-clean-safe", "trash"}).out, cancelled);  // input closed
    EXPECT_EQ(scan({"--quick-clean-safe", "trash"}, "").out, cancelled);
    EXPECT_EQ(scan({"--quick-clean-safe", "trash"}, kConfirmPermanent).out, cancelled);
    // Confirmed, with nothing eligible in an empty home.
    EXPECT_EQ(scan({"--quick-clean-safe", "permanent"}, kConfirmPermanent).out,
              "QUICK_RESULT\t0\t0\t0\t0\n");
}

// Space taken on disk, not file length: st_blocks counts units of 512 bytes whatever the file
// system's block size. A 5000-byte file on 4096-byte blocks typically has 16 units, so 8192 bytes.
// A link is measured itself, not its target. If lstat fails the test is marked as failed and 0 is
// returned, because st starts zeroed.
std::int64_t blocks(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

TEST_F(Scanner, AReportThatCannotBeMadeSaysWhyAndEndsWithStatusOne) {
    // With room for no further process of its user, the scanner can start no
    // task thread, so the report's pipeline fails.
    const std::string scanner = reachableCopy(builtProgram("quorvel-scan"), home.root() + "/bin");
    const std::string folder = home.home();
    // The process limit does not hold root back, so the scanner must be run without privileges for
    // the failure to occur. That is also why a copy in the temporary folder is started.
    const ChildOutcome outcome = runUnprivileged([&] {
        ProgramOptions options;
        options.workingFolder = folder;
        // The leak checker needs a thread of its own.
        options.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
        // prlimit lowers the limit for itself and then becomes the scanner, so the scanner is
        // already the one process allowed. Threads count against the same limit, so starting one
        // fails with EAGAIN.
        const ProgramRun run = runProgram("prlimit", {"--nproc=1", scanner}, options);
        // The results are packed into one string, since that is how they leave the unprivileged
        // run: exit status, newline, stdout, "|", stderr.
        return std::to_string(run.exitCode) + "\n" + run.out + "|" + run.err;
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    // Nothing stands between the newline and the "|", so no part of a report may be printed before
    // the failure. The system's text for EAGAIN is looked up, because its wording depends on the C
    // library.
    EXPECT_EQ(outcome.output, "1\n|quorvel-scan: the read-only scan failed: " +
                                  std::generic_category().message(EAGAIN) + "\n");
}

TEST_F(Scanner, ReportOfAnEmptyHomeHoldsOnlyItsFixedLines) {
    // With no rows, what remains is the title, the totals and the closing line, and the totals
    // line is printed even when both are zero.
    EXPECT_EQ(withoutToolRows(scan({}).out),
              "Quorvel Linux — read-only scan\n"
              "Selected / all: 0 bytes / 0 bytes\n"
              "No files were deleted.\n");
}

TEST_F(Scanner, ReportListsTheExistingCatalogLocationsInCatalogOrder) {
    // Measured after writing, since the allocated size depends on the file system. The row covers
    // both files below _cacache, and only the files are added up, not the folders that hold them.
    std::int64_t npm = blocks(home.write(".npm/_cacache/index-v5/aa", std::string(150000, 'n'))) +
                       blocks(home.write(".npm/_cacache/content/bb", std::string(2000, 'n')));
    std::int64_t playwright =
        blocks(home.write(".cache/ms-playwright/chromium/chrome", std::string(3'000'000, 'p')));
    std::int64_t sessions =
        blocks(home.write(".codex/sessions/today.jsonl", std::string(900000, 's')));
    // Protected rows are listed but count in neither total.
    // A folder of the catalog that exists but is empty is listed with 0 bytes.
    home.mkdirs(".npm/_logs");

    // Uses the program's own formatter, so these tests pin which bytes are counted and leave the
    // way they are written to others.
    auto size = [](std::int64_t bytes) { return text::formatByteCount(bytes); };
    std::string expected =
        "Quorvel Linux — read-only scan\n"
        "Node.js / npm Cache: " +
        size(npm) +
        " (selected)\n"
        "Node.js / npm Logs: 0 bytes (selected)\n"
        "Node.js / Playwright Browsers: " +
        size(playwright) +
        " (not selected)\n"
        "Codex / Active Conversations: " +
        size(sessions) +
        " (not selected)\n"
        "Selected / all: " +
        size(npm) + " / " + size(npm + playwright) +
        "\n"
        "No files were deleted.\n";
    // The first total holds the selected rows, here npm alone, and the second adds Playwright. The
    // conversations row shows its size but is missing from both sums.
    EXPECT_EQ(withoutToolRows(scan({}).out), expected);
    // Read-only: everything is still there.
    EXPECT_EQ(blocks(home.path(".npm/_cacache/index-v5/aa")) > 0, true);
    // blocks() fails the test if the file has gone, and the equal value shows that it was not cut
    // short either.
    EXPECT_EQ(blocks(home.path(".codex/sessions/today.jsonl")), sessions);
}

// Only what newer versions have replaced is listed: Node 18.17.0 beside 20.11.1, android-32 beside
// 33 and 34, and PyCharm2023.1 beside 2024.1. The newer ones must be present for the old ones to
// show up, and android-33 must stay out although 34 is newer.
TEST_F(Scanner, ReportListsVersionManagerRowsThenIdeRowsAfterTheCatalog) {
    std::int64_t oldNode =
        blocks(home.write(".nvm/versions/node/v18.17.0/bin/node", std::string(40000, 'n')));
    // Written but not measured: this is the version in use as the newest, and its bytes must
    // appear in no row and in no total.
    home.write(".nvm/versions/node/v20.11.1/bin/node", std::string(50000, 'n'));
    std::int64_t oldPlatform =
        blocks(home.write("Android/Sdk/platforms/android-32/android.jar", std::string(30000, 'a')));
    // Empty folders are enough here, as these two only have to exist for android-32 to count as
    // old.
    home.mkdirs("Android/Sdk/platforms/android-33");
    home.mkdirs("Android/Sdk/platforms/android-34");
    std::int64_t oldSettings = blocks(
        home.write(".config/JetBrains/PyCharm2023.1/options/ui.xml", std::string(9000, 'x')));
    home.mkdirs(".config/JetBrains/PyCharm2024.1");
    std::int64_t npm = blocks(home.write(".npm/_cacache/index", std::string(5000, 'n')));

    auto size = [](std::int64_t bytes) { return text::formatByteCount(bytes); };
    // Exact comparison also proves that no row appears for the newer versions. None of the old
    // ones is selected, so the first total stays at npm's size.
    EXPECT_EQ(withoutToolRows(scan({}).out),
              "Quorvel Linux — read-only scan\n"
              "Node.js / npm Cache: " +
                  size(npm) +
                  " (selected)\n"
                  "Version Managers / nvm node 18.17.0: " +
                  size(oldNode) +
                  " (not selected)\n"
                  "Android / Old Android SDK Platforms \u00B7 android-32: " +
                  size(oldPlatform) +
                  " (not selected)\n"
                  "Editors / Old JetBrains Settings \u00B7 PyCharm2023.1: " +
                  size(oldSettings) +
                  " (not selected)\n"
                  "Selected / all: " +
                  size(npm) + " / " + size(npm + oldNode + oldPlatform + oldSettings) +
                  "\n"
                  "No files were deleted.\n");
}

// The rows of excluded folders are still listed, saying they are excluded,
// and count in neither total: no clean-up takes them.
TEST_F(Scanner, ReportMarksTheRowsOfExcludedFoldersAndCountsThemNowhere) {
    const std::int64_t npm = blocks(home.write(".npm/_cacache/index", std::string(5000, 'n')));
    const std::int64_t go = blocks(home.write(".cache/go-build/aa/obj-d", std::string(7000, 'g')));
    // The excluded folder lies inside the catalog's thumbnails folder and is not the folder
    // itself. The whole row must still be marked as excluded, since cleaning it would take the
    // protected part along.
    const std::int64_t thumbs =
        blocks(home.write(".cache/thumbnails/keep/mine.png", std::string(3000, 't')));
    // The paths are spliced into the JSON text without escaping, so this relies on a temporary
    // path free of quotes and backslashes.
    home.write(".config/quorvel-linux/automation.json",
               R"({"autoCleanEnabled":false,"autoCleanThresholdGB":10,"autoCleanMinAgeDays":0,)"
               R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":0,"excludedFolders":[")" +
                   home.path(".cache/go-build") + R"(",")" + home.path(".cache/thumbnails/keep") +
                   R"("]})");

    auto size = [](std::int64_t bytes) { return text::formatByteCount(bytes); };
    const std::string out = withoutToolRows(scan({}).out);
    const std::vector<std::string> report = lines(out);
    // The copy is sorted so that the contents can be checked without fixing the order of the rows;
    // the original is kept for the checks of position below.
    std::vector<std::string> sorted = report;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(
        sorted,
        (std::vector<std::string>{
            "Go / Go Build Cache: " + size(go) + " (excluded)",
            "Linux Desktop / Thumbnail Cache: " + size(thumbs) + " (excluded)",
            "No files were deleted.", "Node.js / npm Cache: " + size(npm) + " (selected)",
            "Quorvel Linux — read-only scan", "Selected / all: " + size(npm) + " / " + size(npm)}))
        << out;
    // Stops the test before report[4] could be read past the end. The six lines are the title,
    // three rows, the totals and the closing line.
    ASSERT_EQ(report.size(), 6u);
    EXPECT_EQ(report.front(), "Quorvel Linux — read-only scan");
    EXPECT_EQ(report[4].rfind("Selected / all: ", 0), 0u);
}

TEST_F(Scanner, ReportListsModelRowsAfterTheCatalogAndCountsSharedBlobsOnce) {
    // Where the port cannot be had the test is skipped, because the scanner could not then be
    // answered by the fake server. Declared before the server, it is also released after it.
    ModelServerPort port;
    if (port.unavailable()) {
        GTEST_SKIP() << *port.unavailable();
    }
    // Gives the same answer to any request, so the path is not checked here but at the end, from
    // the recorded requests.
    FakeModelServer server([](const HttpExchange&) {
        HttpAnswer answer;
        answer.body = R"({"models":[{"name":"llama3:latest"}]})";
        return answer;
    });
    ASSERT_FALSE(server.failure()) << *server.failure();
    std::int64_t npm = blocks(home.write(".npm/_cacache/index", std::string(5000, 'n')));
    OllamaStoreFixture ollama(home);
    // The two models have configurations of their own and share one large blob, and 8b has a
    // further blob to itself. This is what makes the rows and the total add up differently.
    std::string config8b = ollamaDigest('1'), configLatest = ollamaDigest('2');
    std::string shared = ollamaDigest('a'), own = ollamaDigest('b');
    std::int64_t c1 = blocks(ollama.blob(config8b, 500));
    std::int64_t c2 = blocks(ollama.blob(configLatest, 500));
    std::int64_t s = blocks(ollama.blob(shared, 3'000'000));
    std::int64_t o = blocks(ollama.blob(own, 200'000));
    ollama.manifest("registry.ollama.ai/library/llama3/8b", config8b, {shared, own});
    ollama.manifest("registry.ollama.ai/library/llama3/latest", configLatest, {shared});
    std::int64_t lm = blocks(writeData(home, ".lmstudio/models/org/m/w.gguf", 70'000));

    auto size = [](std::int64_t bytes) { return text::formatByteCount(bytes); };
    // This local name hides the helper function lines() used elsewhere, so the report is split by
    // hand here.
    std::vector<std::string> lines;
    std::istringstream out(withoutToolRows(scan({}).out));
    for (std::string line; std::getline(out, line);) {
        lines.push_back(line);
    }
    // Guards the indexes used below: title, npm, two Ollama rows, LM Studio, totals and closing
    // line.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Quorvel Linux — read-only scan");
    EXPECT_EQ(lines[1], "Node.js / npm Cache: " + size(npm) + " (selected)");
    // Model rows follow the catalog rows; Ollama's come in listing order.
    std::vector<std::string> ollamaRows(lines.begin() + 2, lines.begin() + 4);
    std::sort(ollamaRows.begin(), ollamaRows.end());
    // Each row shows the full size of its model, so the shared blob is counted in both. Sorting
    // beforehand makes the check independent of the order in which the store's folders are read.
    EXPECT_EQ(ollamaRows, (std::vector<std::string>{
                              "Ollama / llama3:8b: " + size(c1 + s + o) + " (not selected)",
                              "Ollama / llama3:latest: " + size(c2 + s) + " (not selected)"}));
    EXPECT_EQ(lines[4], "LM Studio / org/m: " + size(lm) + " (not selected)");
    // The two Ollama rows add up to c1 + c2 + 2s + o, but the shared blob exists once on disk, so
    // the total takes s a single time.
    EXPECT_EQ(lines[5], "Selected / all: " + size(npm) + " / " + size(npm + c1 + c2 + s + o + lm));
    EXPECT_EQ(lines[6], "No files were deleted.");
    auto requests = server.requests();
    // One question to the server has to do for both models. It is an assertion because requests[0]
    // is read next.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/ps");
}

TEST_F(Scanner, ReportListsToolCommandRowsAfterTheFileRows) {
    tools.add("docker", quorvel::testing::kFakeDocker);
    // The amount has to be picked out of this sentence and read in decimal units: 41.5MB becomes
    // 41,500,000 bytes in the Homebrew row.
    tools.add("brew", "echo 'This operation would free approximately 41.5MB of disk space.'");
    // podman keeps failing: its status row stands for its three rows.
    const bool haveFlatpak = ::access("/usr/bin/flatpak", X_OK) == 0;
    // Stands in for the Flatpak lister with one line of three fields: installation, ref and size
    // in bytes. The doubled backslashes leave \t and \n for the shell's printf to turn into a tab
    // and a newline. The ref's name, architecture and branch become the three parts of the row's
    // title.
    home.env().set(
        "QUORVEL_FLATPAK_HELPER",
        writeExecutable(home.root() + "/lister",
                        "printf 'user\\truntime/org.test.Platform/x86_64/1\\t5000000\\n'"));
    const std::int64_t npm = blocks(home.write(".npm/_cacache/index", std::string(5000, 'n')));

    // The unfiltered report is kept, because the tool rows are the subject here and the totals
    // line is searched for later.
    const std::string out = scan({}).out;
    std::istringstream in(out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
        if (isToolRow(line) && line.rfind("Ubuntu Packages / ", 0) != 0 &&
            line.rfind("Snap / ", 0) != 0) {
            rows.push_back(line);
        }
    }
    auto size = [](std::int64_t bytes) { return text::formatByteCount(bytes); };
    // Podman's failing fake gives a single status row with 0 bytes, while Docker's empty
    // categories are still listed one by one.
    std::vector<std::string> expected = {
        "Docker / Build Cache: " + size(1'500'000'000) + " (selected)",
        "Docker / Dangling Images: " + size(300'000'000) + " (not selected)",
        "Docker / Unused Images: " + size(2'000'000'000) + " (not selected)",
        "Docker / Stopped Containers: 0 bytes (not selected)",
        "Docker / Unused Volumes: 0 bytes (not selected)",
        "Podman / Storage Status: 0 bytes (not selected)",
        "Homebrew / Old Formulae & Caches: " + size(41'500'000) + " (not selected)",
    };
    // The Flatpak row is expected only where the flatpak program itself is installed; the lister
    // alone is not enough.
    if (haveFlatpak) {
        expected.push_back("Flatpak / org.test.Platform \u00B7 x86_64 \u00B7 1: " +
                           size(5'000'000) + " (not selected)");
    }
    EXPECT_EQ(rows, expected) << out;
    // Command rows follow the file rows.
    EXPECT_LT(out.find("Node.js / npm Cache"), out.find("Docker / Build Cache")) << out;
    // The APT and Snap rows cannot be cleaned without the installed PolicyKit
    // helper, so without pkexec they count in neither total; the dangling
    // images overlap the unused ones and are left out of the totals.
    if (::access("/usr/bin/pkexec", X_OK) != 0) {
        // Build cache, unused images, Homebrew and, where present, Flatpak are added to npm. The
        // 300,000,000 bytes of dangling images are missing on purpose. Of the tool rows only the
        // build cache is selected, so it alone joins npm in the first total.
        const std::int64_t all =
            npm + 1'500'000'000 + 2'000'000'000 + 41'500'000 + (haveFlatpak ? 5'000'000 : 0);
        EXPECT_NE(
            out.find("Selected / all: " + size(npm + 1'500'000'000) + " / " + size(all) + "\n"),
            std::string::npos)
            << out;
    }
}

// Allocated bytes of the regular files below a folder, links not followed.
std::int64_t treeBlocks(const std::string& folder) {
    std::int64_t total = 0;
    // The iterator does not enter linked folders by default. is_regular_file() looks through a
    // link at its target, so the separate link test is needed to keep linked files out of the sum.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            total += blocks(entry.path().string());
        }
    }
    return total;
}

// The tree brings the alpha and beta projects, and gamma is added with two artifacts. Inside gamma
// .venv comes before __pycache__, because "." sorts before "_".
TEST_F(Scanner, ReportListsTheProjectArtifactsInPathOrder) {
    ProjectTree tree(home);
    home.write("work/gamma/pyproject.toml", "");
    home.write("work/gamma/.venv/lib/site.py", std::string(7000, 'v'));
    home.write("work/gamma/__pycache__/main.cpython-311.pyc", std::string(3000, 'c'));
    // The sizes are taken before the scan, so the last check can compare them with what is there
    // afterwards.
    std::int64_t modules = treeBlocks(tree.alphaModules());
    std::int64_t target = treeBlocks(tree.betaTarget());
    std::int64_t venv = treeBlocks(home.path("work/gamma/.venv"));
    std::int64_t pycache = treeBlocks(home.path("work/gamma/__pycache__"));

    auto size = [](std::int64_t bytes) { return text::formatByteCount(bytes); };
    // Project artifacts are never preselected here, so the first total is 0 bytes while the second
    // holds all four rows.
    EXPECT_EQ(withoutToolRows(scan({}).out),
              "Quorvel Linux — read-only scan\n"
              "Project Artifacts / node_modules: " +
                  size(modules) +
                  " (not selected)\n"
                  "Project Artifacts / target: " +
                  size(target) +
                  " (not selected)\n"
                  "Project Artifacts / .venv: " +
                  size(venv) +
                  " (not selected)\n"
                  "Project Artifacts / __pycache__: " +
                  size(pycache) +
                  " (not selected)\n"
                  "Selected / all: 0 bytes / " +
                  size(modules + target + venv + pycache) +
                  "\n"
                  "No files were deleted.\n");
    EXPECT_EQ(treeBlocks(tree.alphaModules()), modules);
}

// A project root from the settings is added to the default ones: alpha is still found next to
// delta. The excluded beta project gives no row at all, unlike catalog rows, which stay listed and
// are marked as excluded.
TEST_F(Scanner, ReportFollowsTheProjectRootsAndExclusionsOfTheAutomationSettings) {
    ProjectTree tree(home);
    home.write("code/delta/package.json", "{}");
    home.write("code/delta/node_modules/dep/index.js", std::string(9000, 'd'));
    home.write(".config/quorvel-linux/automation.json",
               R"({"autoCleanEnabled":false,"autoCleanThresholdGB":10,"autoCleanMinAgeDays":0,)"
               R"("smartTriggersEnabled":false,"smartTriggerMinAgeDays":0,"projectRoots":[")" +
                   home.path("code") + R"("],"excludedFolders":[")" + tree.beta + R"("]})");
    std::int64_t alpha = treeBlocks(tree.alphaModules());
    std::int64_t delta = treeBlocks(home.path("code/delta/node_modules"));

    auto size = [](std::int64_t bytes) { return text::formatByteCount(bytes); };
    // Both rows have the same label, so only their order and sizes tell alpha from delta.
    EXPECT_EQ(withoutToolRows(scan({}).out),
              "Quorvel Linux — read-only scan\n"
              "Project Artifacts / node_modules: " +
                  size(alpha) +
                  " (not selected)\n"
                  "Project Artifacts / node_modules: " +
                  size(delta) +
                  " (not selected)\n"
                  "Selected / all: 0 bytes / " +
                  size(alpha + delta) +
                  "\n"
                  "No files were deleted.\n");

    // A file the scanner cannot use counts as absent: default roots, nothing excluded.
    home.write(".config/quorvel-linux/automation.json", R"({"projectRoots":[]})");
    // The settings now lack the other keys, which makes the file unusable as a whole. Beta's
    // target therefore comes back, as its exclusion is gone, and delta disappears with the extra
    // root.
    std::string report = withoutToolRows(scan({}).out);
    EXPECT_NE(report.find("Project Artifacts / target: "), std::string::npos) << report;
    // Delta is looked for by its size, since its label is the same as that of alpha's row, which
    // is still in the report.
    EXPECT_EQ(report.find(size(delta)), std::string::npos) << report;
}

}  // namespace
}  // namespace quorvel::testing
