/*
 * Runs Cargo timing reports through capture and recorded in a temporary home and checks what is
 * stored, where it goes, who may open it and what is refused. Fixture lays out one project with a
 * "target" artifact, and its capture() stores and then reads back, so an empty result means that
 * one of the two halves refused. Tests of the reader alone skip that step and write the history
 * file themselves at the path cacheFile gives.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/BuildTimingHistory.hpp"
#include "core/ProjectArtifact.hpp"
#include "platform/Hash.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

// The summary table of a Cargo timing report, as Cargo writes it.
const char* const kCargoReport = R"(<html>
<head><title>Cargo Build Timings</title></head>
<body>
<h1>Cargo Build Timings</h1>
<table class="my-table summary-table">
  <tr>
    <td>Targets:</td><td>demo 0.1.0 (lib, bin "demo")</td>
  </tr>
  <tr>
    <td>Total units:</td><td>42</td>
  </tr>
  <tr>
    <td>Total time:</td>
    <td class="total"> 95.3s (1m 35.3s)</td>
  </tr>
</table>
</body>
</html>
)";

// The order of the fields matters: home must exist before project makes its folder in it, and
// target is built from project.
struct Fixture {
    TempHome home;
    std::string project = home.mkdirs("code/demo");
    ProjectArtifact target{project + "/target", project, project};

    Fixture() { home.write("code/demo/Cargo.toml", "[package]\n"); }
    std::string writeReport(std::string_view contents) {
        return home.write("code/demo/target/cargo-timings/cargo-timing.html", contents);
    }
    // The static capture reports no outcome, so reading the record back is how a test learns
    // whether anything was stored.
    std::optional<BuildTimingHistory> capture() {
        BuildTimingHistory::capture(target, home.home());
        return BuildTimingHistory::recorded(target, home.home());
    }
};

TEST(BuildTimingHistory, CargoReportIsRecordedPrivatelyUnderTheFixedStateFolder) {
    Fixture f;
    // An XDG state folder elsewhere does not move the history.
    f.home.env().set("XDG_STATE_HOME", f.home.path("xdg-state"));
    std::string report = f.writeReport(kCargoReport);
    // UTIME_OMIT leaves the access time alone; only the modification time becomes 1700000000. The
    // record must carry that same time below, which shows that the build is dated by its report
    // and not by the moment of capture.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, report.c_str(), times, 0), 0);

    auto record = f.capture();
    ASSERT_TRUE(record);
    EXPECT_DOUBLE_EQ(record->seconds, 95.3);
    EXPECT_DOUBLE_EQ(record->recordedAt.unixTime(), 1700000000.0);
    EXPECT_EQ(record->source, "Cargo timing report");
    // Minutes are rounded up: 95.3 / 60 is about 1.6, shown as 2.
    EXPECT_EQ(record->caption(), "Last recorded build: 2 min");

    std::string file = f.home.path(".local/state/quorvel-build-times/" +
                                   hash::hex(hash::fnv1a64(f.target.path)) + ".json");
    EXPECT_EQ(BuildTimingHistory::cacheFile(f.target, f.home.home()), file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions: owner only for the
    // file, and likewise for its folder below.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(f.home.path(".local/state/quorvel-build-times").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists(f.home.path("xdg-state")));

    // Discovery refreshes the record of every target it finds.
    f.writeReport("<td>Total time:</td><td>12s</td>");
    // Nothing calls capture after the report is rewritten, so the 12 seconds read next, in place
    // of 95.3, must have been stored by discover.
    ASSERT_EQ(ProjectArtifact::discover({f.project}, {}).size(), 1u);
    EXPECT_DOUBLE_EQ(BuildTimingHistory::recorded(f.target, f.home.home())->seconds, 12);
}

TEST(BuildTimingHistory, ImplausibleOrUnparsableReportsWriteNothing) {
    // Each text fails for its own reason: zero is outside the range, 700,000 is above the 604,800
    // limit, "quick" is no number, -5 is negative, and the paragraph has no table cells. The last
    // holds a readable 5s, yet one bad byte rejects the whole report.
    const char* reports[] = {
        "<td>Total time:</td><td>0.00s</td>",
        "<td>Total time:</td><td>700000s</td>",
        "<td>Total time:</td><td>quick</td>",
        "<td>Total time:</td><td>-5s</td>",
        "<p>Total time: 5s</p>",
        "<td>Total time:</td><td>5s</td>\xff",  // not UTF-8
    };
    for (const char* report : reports) {
        Fixture f;
        f.writeReport(report);
        EXPECT_FALSE(f.capture()) << report;
        // Not even the folder may appear, so a report has to be judged before anything is created
        // for it.
        EXPECT_FALSE(std::filesystem::exists(f.home.path(".local/state/quorvel-build-times")));
    }
}

TEST(BuildTimingHistory, OnlyTargetFoldersWithTheirOwnReportCount) {
    Fixture f;
    // Other artifact names are never read, even with a report inside.
    for (const char* name : {"build", "node_modules"}) {
        ProjectArtifact other(f.project + "/" + name, f.project, f.project);
        f.home.write(std::string("code/demo/") + name + "/cargo-timings/cargo-timing.html",
                     kCargoReport);
        BuildTimingHistory::capture(other, f.home.home());
        EXPECT_FALSE(BuildTimingHistory::recorded(other, f.home.home())) << name;
    }
    f.home.mkdirs("code/demo/target");
    // The target folder exists here but holds no report.
    EXPECT_FALSE(f.capture());
    // A report that leads outside the target folder is ignored.
    std::string outside = f.home.write("outside.html", kCargoReport);
    // The link sits exactly where the report belongs and leads to a valid one, so its location is
    // the one reason left to refuse it.
    f.home.symlink(outside, "code/demo/target/cargo-timings/cargo-timing.html");
    EXPECT_FALSE(f.capture());
}

TEST(BuildTimingHistory, ReportThatIsAPipeIsNotWaitedFor) {
    Fixture f;
    std::string report = f.home.path("code/demo/target/cargo-timings/cargo-timing.html");
    f.home.mkdirs("code/demo/target/cargo-timings");
    // A plain open of a pipe for reading blocks until some writer opens it. A capture that did so
    // would hang, which is why it runs on its own thread while this one watches.
    ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread capture([&] {
        BuildTimingHistory::capture(f.target, f.home.home());
        done = true;
    });
    // Waits at most 200 rounds of 10 ms, about two seconds, and stops early once capture is back.
    for (int i = 0; i < 200 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Read before the pipe is released: a capture that returns only because of the release must
    // still count as stuck.
    bool returned = done;
    if (!returned) {
        // Release the reader so the test can end.
        ::close(::open(report.c_str(), O_WRONLY | O_NONBLOCK));
    }
    // The thread uses f and done by reference, and destroying a std::thread that was not joined
    // ends the program, so the join comes before the checks.
    capture.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(BuildTimingHistory::recorded(f.target, f.home.home()));
}

TEST(BuildTimingHistory, ReportsAreReadUpToOneMebibyte) {
    const std::string cell = "<td>Total time:</td><td>7s</td>";
    // 1,048,576 is 1024 * 1024, the largest size accepted; one byte more must be refused.
    for (std::size_t size : {std::size_t{1048576}, std::size_t{1048577}}) {
        Fixture f;
        // Trailing spaces fill the report to exactly size bytes and leave its cell readable, so
        // the length alone decides.
        f.writeReport(cell + std::string(size - cell.size(), ' '));
        EXPECT_EQ(f.capture().has_value(), size == 1048576) << size;
    }
}

TEST(BuildTimingHistory, HistoryFolderThatIsALinkIsNotWritten) {
    Fixture f;
    f.writeReport(kCargoReport);
    std::string elsewhere = f.home.mkdirs("elsewhere");
    f.home.mkdirs(".local/state");
    f.home.symlink(elsewhere, ".local/state/quorvel-build-times");
    EXPECT_FALSE(f.capture());
    // An empty folder shows that nothing was written through the link either.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(BuildTimingHistory, InvalidHistoryFilesReadAsNothing) {
    Fixture f;
    std::string file = BuildTimingHistory::cacheFile(f.target, f.home.home());
    const std::string valid = R"({"seconds": 30, "recordedAt": 700000000.5, "source": "x"})";
    testing::writeFile(file, valid);
    // Proves that the base text is accepted, so the padded copy below can fail only by its length.
    ASSERT_TRUE(BuildTimingHistory::recorded(f.target, f.home.home()));
    EXPECT_EQ(BuildTimingHistory::recorded(f.target, f.home.home())->caption(),
              "Last recorded build: under 1 min");
    // In order: zero seconds, negative seconds, no source, seconds given as text, text that is not
    // JSON, and a valid record padded to 4096 bytes.
    const std::string invalid[] = {
        R"({"seconds": 0, "recordedAt": 1, "source": "x"})",
        R"({"seconds": -3, "recordedAt": 1, "source": "x"})",
        R"({"seconds": 30, "recordedAt": 1})",
        R"({"seconds": "30", "recordedAt": 1, "source": "x"})",
        "not json",
        valid + std::string(4096 - valid.size(), ' '),
    };
    for (const auto& contents : invalid) {
        testing::writeFile(file, contents);
        EXPECT_FALSE(BuildTimingHistory::recorded(f.target, f.home.home())) << contents;
    }
    // One byte shorter than the refused copy, so the longest accepted file has 4095 bytes.
    testing::writeFile(file, valid + std::string(4095 - valid.size(), ' '));
    EXPECT_TRUE(BuildTimingHistory::recorded(f.target, f.home.home()));
}

TEST(BuildTimingHistory, CaptionsAndFileNames) {
    // From 60 seconds on a started minute counts in full: 61 gives 2, and 125 (2.08 minutes) gives
    // 3. Below 60 no number is shown.
    struct Case {
        double seconds;
        const char* caption;
    } cases[] = {
        {59.9, "Last recorded build: under 1 min"},
        {60, "Last recorded build: 1 min"},
        {61, "Last recorded build: 2 min"},
        {125, "Last recorded build: 3 min"},
    };
    for (const auto& c : cases) {
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ((BuildTimingHistory{c.seconds, Date{}, "x"}.caption()), c.caption) << c.seconds;
    }
    ProjectArtifact lower("/p/app/target", "/p/app", "/p/app");
    ProjectArtifact upper("/p/App/target", "/p/App", "/p/App");
    // Paths that differ only in letter case must keep separate histories.
    EXPECT_NE(BuildTimingHistory::cacheFile(lower, "/h"),
              BuildTimingHistory::cacheFile(upper, "/h"));
    EXPECT_EQ(hash::hex(hash::fnv1a64("")), "cbf29ce484222325");
    EXPECT_EQ(hash::hex(hash::fnv1a64("a")), "af63dc4c8601ec8c");
    // hex drops leading zeros while hex16 pads to 16 digits. History file names use hex, so a name
    // can be shorter than 16 digits.
    EXPECT_EQ(hash::hex(0x1f), "1f");
    EXPECT_EQ(hash::hex16(0x1f), "000000000000001f");
}

}  // namespace
}  // namespace quorvel
