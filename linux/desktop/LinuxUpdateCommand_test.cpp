/*
 * Exercises the blocking run() with small shell scripts as the external program. The scripts take
 * their exit status and error text from environment variables, which works because the child
 * inherits the environment. One work folder serves the whole test, so the last check covers what
 * successful, failed and unstartable commands leave behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "linux/desktop/LinuxUpdateCommand.hpp"
#include "linux/desktop/LinuxUpdateService.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using testing::writeExecutable;

// Returns the message of the expected failure. A run that succeeds is recorded as a test failure,
// and the empty string then returned only lets the test go on.
std::string failureOf(const std::string& tool, const std::string& work) {
    try {
        LinuxUpdateCommand::run(tool, {}, work);
    } catch (const LinuxUpdateService::UpdateError& error) {
        EXPECT_EQ(error.kind(), LinuxUpdateService::UpdateError::Kind::commandFailed);
        return error.errorDescription();
    }
    ADD_FAILURE() << "no failure";
    return "";
}

TEST(LinuxUpdateCommand, ReturnsOutputAndReportsFailuresInOneLine) {
    TempHome home;
    const std::string work = home.mkdirs("work");
    // The shell's printf repeats its format for each argument, so "a b" and "--c" print as two
    // marked pieces and a split at the space would show.
    const std::string tool =
        writeExecutable(home.path("tool"),
                        "printf 'args:%s|' \"$@\"\n"
                        "printf '%b' \"${FAKE_ERR:-}\" >&2; exit \"${FAKE_STATUS:-0}\"");
    EXPECT_EQ(LinuxUpdateCommand::run(tool, {"a b", "--c"}, work), "args:a b|args:--c|");

    home.env().set("FAKE_STATUS", "3");
    home.env().set("FAKE_ERR", "\\n  first line \\nsecond\\n");
    EXPECT_EQ(failureOf(tool, work), "  first line ") << "the first non-empty line, untrimmed";
    home.env().set("FAKE_STATUS", "2");
    home.env().set("FAKE_ERR", "");
    EXPECT_EQ(failureOf(tool, work), "Update command exited with status 2.");

    const std::string killed = writeExecutable(home.path("killed"), "kill -9 $$");
    // The script kills itself with signal 9, and the signal number appears where an exit status
    // would.
    EXPECT_EQ(failureOf(killed, work), "Update command exited with status 9.");

    // The bytes 0xFF and 0xFE never occur in UTF-8.
    const std::string binary = writeExecutable(home.path("binary"), "printf '\\377\\376'");
    EXPECT_EQ(LinuxUpdateCommand::run(binary, {}, work), "") << "output that is no UTF-8 is empty";

    EXPECT_THROW(LinuxUpdateCommand::run(home.path("missing"), {}, work), std::system_error);
    EXPECT_THROW(LinuxUpdateCommand::run(tool, {}, home.path("no-such-folder")), std::system_error);
    EXPECT_TRUE(std::filesystem::is_empty(work)) << "every work folder is removed";
}

}  // namespace
}  // namespace quorvel
