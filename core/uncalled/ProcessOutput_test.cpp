/*
 * Runs small shell scripts through capture and checks both the result and the elapsed time. The
 * first test covers exact output, a failing exit, invalid UTF-8 and programs that cannot be
 * started. The second lets the timeout pass, once for a script that survives SIGTERM and once for
 * one that exits cleanly on it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/uncalled/ProcessOutput.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::TempHome;
using testing::writeExecutable;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ProcessOutput, SuccessfulOutputIsExactAndOtherOutcomesGiveNothing) {
    TempHome home;
    std::string printer =
        writeExecutable(home.path("bin/printer"),
                        "printf 'line one\\n'\necho oops >&2\nprintf '%s|' \"$@\"\n"
                        "printf '\\n'\n");
    // The arguments arrive unsplit and unexpanded, since no shell reads them on the way.
    EXPECT_EQ(ProcessOutput::capture(printer, {"a b", "$HOME", "*"}, 10),
              "line one\na b|$HOME|*|\n");

    std::string failing = writeExecutable(home.path("bin/failing"), "echo partial\nexit 1\n");
    EXPECT_EQ(ProcessOutput::capture(failing, {}, 10), std::nullopt);

    std::string binary = writeExecutable(home.path("bin/binary"), "printf 'a\\377b\\303'\n");
    // Octal 377 is never valid in UTF-8 and 303 lacks its second byte, so each becomes one U+FFFD.
    EXPECT_EQ(ProcessOutput::capture(binary, {}, 10),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");

    // A bare name is a path relative to the working folder, never a PATH lookup.
    EXPECT_EQ(ProcessOutput::capture("sh", {"-c", "echo no"}, 10), std::nullopt);

    auto start = Clock::now();
    EXPECT_EQ(ProcessOutput::capture(home.path("bin/missing"), {}, 30), std::nullopt);
    // A failed start must answer at once, not after the 30 s timeout.
    EXPECT_LT(secondsSince(start), 5);
}

TEST(ProcessOutput, WatchdogTerminatesThenKillsAndGivesNothing) {
    TempHome home;
    std::string marker = home.path("terminated");
    // Ignores SIGTERM (noting it) and leaves a sleeping child holding the pipe.
    std::string stubborn = writeExecutable(
        home.path("bin/stubborn"),
        "trap 'echo term >> " + marker + "' TERM\necho started\nwhile :; do sleep 0.1; done\n");
    auto start = Clock::now();
    EXPECT_EQ(ProcessOutput::capture(stubborn, {}, 1, 0.5), std::nullopt);
    double elapsed = secondsSince(start);
    // SIGKILL is due at 1 + 0.5 = 1.5 s; 1.4 leaves a small margin.
    EXPECT_GT(elapsed, 1.4);
    EXPECT_LT(elapsed, 8);
    // A single line shows that SIGTERM was sent once.
    EXPECT_EQ(testing::readFile(marker), "term\n");

    // Even a clean exit after the watchdog's SIGTERM is a failure.
    std::string polite = writeExecutable(
        home.path("bin/polite"), "trap 'exit 0' TERM\necho hi\nwhile :; do sleep 0.1; done\n");
    start = Clock::now();
    EXPECT_EQ(ProcessOutput::capture(polite, {}, 0.5), std::nullopt);
    // With the default grace SIGKILL would come at 0.5 + 2 = 2.5 s, so ending sooner shows that
    // SIGTERM sufficed.
    EXPECT_LT(secondsSince(start), 2.4);
}

}  // namespace
}  // namespace quorvel
