/*
 * Exercises the scanner's confirmation prompt, notifier launch and text report using string
 * streams, small scripts in a temporary home and captured output. The expected confirmation lines
 * come from LinuxQuickCleanConfirmation itself, so the tests follow its wording. EndlessInput
 * supplies the input for the read limit test, and the report tests build their rows by hand
 * instead of scanning a disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <system_error>

#include "linux/cleanup/LinuxQuickCleanConfirmation.hpp"
#include "scan/QuorvelScan.hpp"
#include "scan/ScanOutput.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

const std::string kTrashLine(LinuxQuickCleanConfirmation::line(CleanupMode::trash));
const std::string kPermanentLine(LinuxQuickCleanConfirmation::line(CleanupMode::permanent));

TEST(QuorvelScan, ConfirmationMustMatchTheMode) {
    // The line may end in LF, CRLF or the end of input. A trailing space, a blank line in front or
    // the line of the other mode is enough to refuse it.
    struct Case {
        std::string input;
        CleanupMode mode;
        bool confirmed;
    } cases[] = {
        {kTrashLine + "\n", CleanupMode::trash, true},
        {kTrashLine + "\r\n", CleanupMode::trash, true},
        {kPermanentLine, CleanupMode::permanent, true},
        {kTrashLine + "\n", CleanupMode::permanent, false},
        {kPermanentLine + "\n", CleanupMode::trash, false},
        {kTrashLine + " \n", CleanupMode::trash, false},
        {"\n" + kTrashLine + "\n", CleanupMode::trash, false},
        {"", CleanupMode::trash, false},
        {"yes\n", CleanupMode::trash, false},
    };
    for (const auto& c : cases) {
        std::istringstream input(c.input);
        EXPECT_EQ(QuorvelScan::confirmationReceived(input, c.mode), c.confirmed) << c.input;
    }
}

// Endless input, as from /dev/zero or a line that never ends: counts what was
// taken and gives out after 64 MiB so that an unbounded read ends as well.
class EndlessInput : public std::streambuf {
public:
    explicit EndlessInput(char fill) { std::fill(std::begin(chunk_), std::end(chunk_), fill); }
    // Subtracts what is buffered but unread: after one refill and 10 characters read, 1024 - 1014
    // gives 10. Before the first refill the pointers are null and the result is 0.
    std::size_t taken() const { return taken_ - static_cast<std::size_t>(egptr() - gptr()); }

protected:
    // The stream calls this only once the buffer is used up. It returns the first new character
    // without consuming it, as underflow must.
    int_type underflow() override {
        // 64 MiB is 65,536 refills of 1024 bytes, far above the 8192 bytes the test allows, so an
        // unbounded read still finishes and then fails the check.
        if (taken_ >= (std::size_t{64} << 20)) {
            return traits_type::eof();
        }
        setg(chunk_, chunk_, chunk_ + sizeof chunk_);
        taken_ += sizeof chunk_;
        return traits_type::to_int_type(chunk_[0]);
    }

private:
    char chunk_[1024];
    std::size_t taken_ = 0;
};

TEST(QuorvelScan, ConfirmationReadStopsAfterAFewKibibytes) {
    // Neither fill contains a line feed, so only a limit inside confirmationReceived can end the
    // read early.
    for (char fill : {'\0', 'y'}) {
        EndlessInput source(fill);
        std::istream input(&source);
        EXPECT_FALSE(QuorvelScan::confirmationReceived(input, CleanupMode::trash));
        // The fill is shown as a number because a NUL character would be invisible in the failure
        // message.
        EXPECT_LE(source.taken(), 8192u) << int(fill);
    }
    // The right line with a long tail before its line feed is not the line.
    std::istringstream padded(kTrashLine + std::string(10000, ' ') + "\n");
    EXPECT_FALSE(QuorvelScan::confirmationReceived(padded, CleanupMode::trash));
}

TEST(QuorvelScan, NotificationRunsTheNotifierWithFourArgumentsAndReportsItsStatus) {
    TempHome home;
    std::string record = home.path("arguments");
    // The script appends each argument as a line of its own, so the file shows their number, order
    // and exact text.
    std::string notifier = testing::writeExecutable(
        home.path("bin/notify"),
        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done");
    // The dollar sign, semicolon and backticks must arrive unchanged; a shell between the scanner
    // and the notifier would have interpreted them.
    EXPECT_TRUE(QuorvelScan::sendNotification(notifier, "Title $x", "Body; `x`"));
    EXPECT_EQ(testing::readFile(record),
              "--app-name=Quorvel Linux\n--icon=app.quorvel.Linux\nTitle $x\nBody; `x`\n");

    // Three ways to fail: a non-zero exit status, a file that does not exist and one without the
    // execute bit (0644).
    std::string failing = testing::writeExecutable(home.path("bin/fail"), "exit 1");
    EXPECT_FALSE(QuorvelScan::sendNotification(failing, "t", "b"));
    EXPECT_FALSE(QuorvelScan::sendNotification(home.path("bin/missing"), "t", "b"));
    testing::writeFile(home.path("bin/plain"), "#!/bin/sh\n", 0644);
    EXPECT_FALSE(QuorvelScan::sendNotification(home.path("bin/plain"), "t", "b"));
}

TEST(QuorvelScan, ReportListsEveryRowAndTotalsWithoutDanglingImagesOrInformationalRows) {
    FileScanRule images("docker.dangling", "Docker", "Dangling Images", "", {}, true);
    FileScanRule info("codex.sessions", "Codex", "Active Conversations", "", {}, false, false);
    ScanPipeline::Result result;
    result.rows = {FileScanSnapshot(images, {}, 2'000'000, true),
                   FileScanSnapshot(info, {"/x"}, 1500, true)};
    // The dangling images row is selected and holds 2,000,000 bytes, yet it adds nothing to the
    // totals either; it appears only as a line of the report.
    result.totals = ScanPipeline::totals(result.rows);
    // The informational row counts in neither total.
    EXPECT_EQ(result.totals.totalBytes, 0);
    EXPECT_EQ(result.totals.informationalBytes, 1500);
    EXPECT_EQ(
        QuorvelScan::reportLines(result),
        (std::vector<std::string>{"Quorvel Linux — read-only scan",
                                  "Docker / Dangling Images: 2.0\u00A0MB (selected)",
                                  "Codex / Active Conversations: 1.5\u00A0kB (not selected)",
                                  "Selected / all: 0 bytes / 0 bytes", "No files were deleted."}));
}

TEST(QuorvelScan, AReportThatCannotBeMadeSaysWhyOnStandardErrorAndEndsWithOne) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The scan is passed in as a callable, so a throw stands for a failed scan. Standard output
    // must stay empty, which means the heading is not printed before the scan succeeds.
    const int failed = QuorvelScan::runReport(
        []() -> ScanPipeline::Result { throw std::system_error(EAGAIN, std::generic_category()); });
    // The expected text takes the system's own message for EAGAIN, as its wording differs between
    // C libraries.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quorvel-scan: the read-only scan failed: " +
                  std::generic_category().message(EAGAIN) + "\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(failed, 1);

    ::testing::internal::CaptureStdout();
    // An empty result is a success: heading, zero totals and closing line are still printed, with
    // status 0.
    const int done = QuorvelScan::runReport([] { return ScanPipeline::Result{}; });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Quorvel Linux — read-only scan\nSelected / all: 0 bytes / 0 bytes\nNo files were "
              "deleted.\n");
    EXPECT_EQ(done, 0);
}

TEST(QuorvelScan, ReportRowNamedAfterAHostileFolderStaysOneLineOfText) {
    // The tool and the name carry line feeds, a byte that is invalid in UTF-8 and an escape
    // character that would start a terminal sequence.
    FileScanRule node("versions.stale.nvm.x", "Version\nManagers", "nvm node 18.\xff\n1\x1b[2J", "",
                      {}, true);
    ScanPipeline::Result result;
    result.rows = {FileScanSnapshot(node, {"/x"}, 1500, false)};
    result.totals = ScanPipeline::totals(result.rows);
    // Index 1 is the first row after the heading. Line feeds and the escape become spaces, and the
    // invalid byte becomes U+FFFD.
    EXPECT_EQ(QuorvelScan::reportLines(result)[1],
              "Version Managers / nvm node 18.\uFFFD 1 [2J: 1.5\u00A0kB (not selected)");
}

}  // namespace
}  // namespace quorvel
