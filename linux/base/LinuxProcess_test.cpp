/*
 * Runs small shell scripts as real child processes and checks the returned output, the error
 * messages, the timing and that no capture folder is left behind. The fixture gives each test its
 * own temporary folder and writes the scripts into it. The last test needs no child: it changes
 * PATH and checks which file the lookup picks.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <string>
#include <system_error>

#include "linux/base/LinuxProcess.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using testing::writeExecutable;

// TMPDIR points into the fixture so the capture folders can be inspected.
struct ProcessFixture : ::testing::Test {
    TempHome home;
    // Must follow home, which creates the folder during member initialisation.
    std::string tmp = home.mkdirs("tmp");
    ProcessFixture() { home.env().set("TMPDIR", tmp); }

    std::string tool(const std::string& name, const std::string& body) {
        return writeExecutable(home.path("bin/" + name), body);
    }
    int captureFolders() const {
        int count = 0;
        DIR* dir = ::opendir(tmp.c_str());
        while (dirent* entry = ::readdir(dir)) {
            // rfind from position 0 can match only at the start, so this adds 1 for a name with
            // the prefix and 0 for others.
            count += std::string(entry->d_name).rfind("QuorvelCommand-", 0) == 0;
        }
        ::closedir(dir);
        return count;
    }
    // Returns the message of the expected CommandFailure. A run that succeeds fails the test here,
    // while other exceptions pass through to the test itself.
    std::string failureOf(const std::string& executable, double timeout = 30,
                          double grace = LinuxProcess::kGraceSeconds) {
        try {
            LinuxProcess::run(executable, {}, timeout, grace);
        } catch (const LinuxProcess::CommandFailure& failure) {
            return failure.message();
        }
        ADD_FAILURE() << executable << " did not fail";
        return "";
    }
};

TEST_F(ProcessFixture, FailureMessageIsTheFirstNonEmptyLine) {
    struct Case {
        const char* body;
        std::string message;
    } cases[] = {
        {"printf 'first line\\n\\nsecond\\n' >&2; echo out; exit 1", "first line"},
        {"printf '\\n\\n  from stdout \\nmore\\n'; exit 2", "  from stdout "},
        {"exit 3", "/exited with status 3"},
        // Standard error of line feeds alone still hides standard output.
        {"printf '\\n\\n' >&2; echo hidden; exit 1", "/exited with status 1"},
        {"printf 'carriage\\r\\n' >&2; exit 4", "carriage\r"},
    };
    int index = 0;
    for (const auto& c : cases) {
        std::string exe = tool("fail" + std::to_string(index++), c.body);
        // A leading "/" marks a message that begins with the tool's own path: for the third case
        // "/exited with status 3" becomes the path of fail2, a blank and "exited with status 3".
        std::string expected = c.message[0] == '/' ? exe + " " + c.message.substr(1) : c.message;
        EXPECT_EQ(failureOf(exe), expected) << c.body;
    }
    EXPECT_EQ(captureFolders(), 0);
}

TEST_F(ProcessFixture, SuccessReturnsStandardOutputUnchangedAndPassesArgumentsVerbatim) {
    std::string echo =
        tool("echo-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; echo noise >&2");
    // The blank, the dollar sign, the semicolon and the empty string would all change if a shell
    // came between. The noise on standard error must not show up in the result.
    EXPECT_EQ(LinuxProcess::run(echo, {"a b", "$HOME", ";", "", "--"}, 30),
              "[a b]\n[$HOME]\n[;]\n[]\n[--]\n");
    EXPECT_EQ(LinuxProcess::run(tool("quiet", "exit 0"), {}, 30), "");
    EXPECT_EQ(captureFolders(), 0);
}

TEST_F(ProcessFixture, CaptureFolderIsPrivateAndGoneAfterwards) {
    // Asks for the descriptor of the script's shell, $$, because readlink's own standard output is
    // the pipe of the command substitution and not the capture file.
    std::string exe = tool("where", "stat -c %a \"$(dirname \"$(readlink /proc/$$/fd/1)\")\"");
    EXPECT_EQ(LinuxProcess::run(exe, {}, 30), "700\n");
    EXPECT_EQ(captureFolders(), 0);
}

TEST_F(ProcessFixture, LaunchAndReadErrorsAreNotCommandFailures) {
    try {
        LinuxProcess::run(home.path("bin/missing"), {}, 30);
        FAIL() << "launched a missing program";
    } catch (const LinuxProcess::CommandFailure&) {
        FAIL() << "a launch error became a command failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this run throws although the script
    // succeeds.
    std::string binary = tool("binary", "printf '\\377\\376'");
    EXPECT_THROW(LinuxProcess::run(binary, {}, 30), std::system_error);
    EXPECT_EQ(captureFolders(), 0);

    // The script itself would succeed; the failure comes from having no folder to capture into.
    home.env().set("TMPDIR", home.path("no-such-folder"));
    EXPECT_THROW(LinuxProcess::run(tool("fine", "exit 0"), {}, 30), std::system_error);
}

TEST_F(ProcessFixture, ChildKilledBySignalFailsWithTheSignalNumber) {
    std::string exe = tool("suicide", "kill -9 $$");
    // The plain signal number, not the 128 + 9 = 137 that a shell would report.
    EXPECT_EQ(failureOf(exe), exe + " exited with status 9");
}

TEST_F(ProcessFixture, WatchdogStopsAChildAndTheRunFailsEvenWhenItExitsZero) {
    using Clock = std::chrono::steady_clock;
    // Exits 0 on SIGTERM: truncated work is still a failure.
    std::string polite =
        tool("polite", "trap 'kill $! 2>/dev/null; exit 0' TERM; echo partial; sleep 30 & wait");
    auto start = Clock::now();
    EXPECT_EQ(failureOf(polite, 0.3), polite + " timed out after 0.3 seconds.");
    // Less than the 0.3 s timeout plus the 3 s default grace, so the run must have returned when
    // the child exited and not at the end of the grace period.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));

    // Ignores SIGTERM: SIGKILL follows the grace period later.
    std::string stubborn = tool("stubborn", "trap '' TERM; sleep 30");
    start = Clock::now();
    EXPECT_EQ(failureOf(stubborn, 0.2, 0.5), stubborn + " timed out after 0.2 seconds.");
    auto elapsed = Clock::now() - start;
    // 0.2 s until SIGTERM plus 0.5 s of grace: an earlier end would mean that SIGKILL came too
    // soon.
    EXPECT_GE(elapsed, std::chrono::milliseconds(700));
    EXPECT_LT(elapsed, std::chrono::seconds(10));

    // Handles SIGTERM slowly but within the (default) grace period: no
    // SIGKILL, so the handler gets to finish.
    std::string mark = home.path("handled");
    std::string slow = tool("slow", "trap 'kill $! 2>/dev/null; sleep 0.3; echo done > \"" + mark +
                                        "\"; exit 0' TERM; sleep 30 & wait");
    EXPECT_EQ(failureOf(slow, 0.2), slow + " timed out after 0.2 seconds.");
    // The mark is written at the end of the handler, after its 0.3 s sleep, so its presence shows
    // that the grace period was honoured.
    EXPECT_EQ(testing::readFile(mark), "done\n");
    EXPECT_EQ(captureFolders(), 0);
}

TEST(LinuxProcessExecutable, SearchOrderSkipsRelativeAndEmptyEntriesAndNonExecutables) {
    TempHome home;
    std::string plain = home.mkdirs("plain");
    std::string tools = home.mkdirs("tools");
    // Has the right name and comes earlier in PATH, but lacks the execute bit, so the search must
    // go on to the next folder.
    testing::writeFile(plain + "/quorvel-probe-tool", "#!/bin/sh\n", 0644);
    writeExecutable(tools + "/quorvel-probe-tool", "exit 0");
    // A folder usually has execute bits too, so the lookup must also ask for a regular file.
    home.mkdirs("tools/quorvel-probe-dir");

    // Splits into four entries: "relative", an empty one, and the two absolute folders, which
    // alone are searched.
    home.env().set("PATH", "relative::" + plain + ":" + tools);
    EXPECT_EQ(LinuxProcess::executable("quorvel-probe-tool"), tools + "/quorvel-probe-tool");
    EXPECT_EQ(LinuxProcess::executable("quorvel-probe-dir"), std::nullopt);
    EXPECT_EQ(LinuxProcess::executable("quorvel-no-such-tool"), std::nullopt);

    // Without PATH only the fixed folders are searched, /usr/bin first.
    home.env().unset("PATH");
    // The tool still exists, but its folder was known through PATH alone.
    EXPECT_EQ(LinuxProcess::executable("quorvel-probe-tool"), std::nullopt);
    EXPECT_EQ(LinuxProcess::executable("sh"), "/usr/bin/sh");
}

}  // namespace
}  // namespace quorvel
