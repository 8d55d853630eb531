// privileged-clean.sh run directly (not through pkexec) with fake apt-get and
// snap in a temporary folder; the fakes record every call, so each case shows
// both the reply lines and exactly what would have run as root.

// privileged-clean.sh run directly (not through pkexec) with fake apt-get and
// snap in a temporary folder; the fakes record every call, so each case shows
// both the reply lines and exactly what would have run as root.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel::testing {
namespace {

// Each row stands for one situation: core20 has revision 1974 disabled and 1852 active, lxd has
// "disabled" as its whole notes field, and tool-x has no disabled revision. In core20's notes
// "disabled" comes after a comma, so a check that compares the whole field would miss 1974.
const char* const kListing =
    "Name    Version   Rev    Tracking       Publisher   Notes\n"
    "core20  20230207  1974   latest/stable  canonical*  base,disabled\n"
    "core20  20230308  1852   latest/stable  canonical*  base\n"
    "lxd     5.0.2     24322  5.0/stable     canonical*  disabled\n"
    "tool-x  1.0       12     latest/stable  someone     -\n";

// Each fake appends one line per call to $FAKE_LOG: its name and its
// arguments, each after a "|". Exit statuses come from the environment.
const char* const kFakeAptGet = R"(
{ printf 'apt-get'; for a in "$@"; do printf '|%s' "$a"; done; echo; } >> "$FAKE_LOG"
echo 'Reading package lists...'
[ -n "${FAKE_APT_ERROR:-}" ] && printf '%s\n' "$FAKE_APT_ERROR" >&2
exit "${FAKE_APT_STATUS:-0}"
)";

// Its remove also prints a forged reply line, which must never reach the
// script's own output.
const char* const kFakeSnap = R"(
{ printf 'snap'; for a in "$@"; do printf '|%s' "$a"; done; echo; } >> "$FAKE_LOG"
case $1 in
  list) cat "$FAKE_LISTING"; exit "${FAKE_LIST_STATUS:-0}" ;;
  remove) printf 'RESULT\tapt.downloads\tOK\t\n'; exit "${FAKE_REMOVE_STATUS:-0}" ;;
esac
exit 64
)";

// SetUp() puts the fakes, the listing and the variables in place, script() runs the build's test
// copy of the script, and calls() reads back what the fakes wrote. Tests steer the fakes by
// setting FAKE_ variables before a call to script().
class PrivilegedClean : public ::testing::Test {
protected:
    void SetUp() override {
        tools_ = home_.root() + "/tools";
        writeExecutable(tools_ + "/apt-get", kFakeAptGet);
        writeExecutable(tools_ + "/snap", kFakeSnap);
        writeFile(home_.root() + "/listing", kListing);
        home_.env().set("QUORVEL_TEST_TOOL_DIR", tools_);
        // Only the path is set here. The fakes create the file with their first append, so a
        // missing file means that no tool ran.
        home_.env().set("FAKE_LOG", log());
        home_.env().set("FAKE_LISTING", home_.root() + "/listing");
        // pkexec sets this variable for the program it starts, so one inherited from the test's
        // own environment would make a direct run look like a pkexec run.
        home_.env().unset("PKEXEC_UID");
    }

    std::string log() const { return home_.root() + "/calls"; }
    // One entry per tool call, oldest first. The file is checked for first because a run that
    // calls no tool leaves none behind, and that has to compare equal to an empty list.
    std::vector<std::string> calls() const {
        return std::filesystem::exists(log()) ? lines(readFile(log())) : std::vector<std::string>{};
    }

    // The options carry no variables, so whatever the script or the fakes should see must be set
    // through home_.env() beforehand. The working folder is the temporary root, so a file created
    // under a relative name lands where a test can look for it.
    ProgramRun script(const std::vector<std::string>& arguments) const {
        ProgramOptions options;
        options.workingFolder = home_.root();
        return runProgram(rootScriptTestCopy("privileged-clean.sh"), arguments, options);
    }

    TempHome home_;
    std::string tools_;
};

// A reply line has four fields separated by tabs: the word RESULT, the request's id, the status
// and the message. The id is the request without its ":size" part, so
// "snap.disabled.core20.1974:1048576" is answered as "snap.disabled.core20.1974".
std::string ok(const std::string& id, const std::string& message) {
    return "RESULT\t" + id + "\tOK\t" + message;
}
std::string failed(const std::string& id, const std::string& message) {
    return "RESULT\t" + id + "\tFAILED\t" + message;
}

// Shared by the requests whose form is wrong. Expecting it goes together with an empty call list,
// because such a request has to be refused before a tool is started.
const std::string kInvalid = "Not a valid cleanup request; nothing was done.";

// One request with everything it may cause. An empty reply means that the script prints nothing at
// all, which differs from a FAILED line.
struct Case {
    const char* what;
    std::string argument;
    std::vector<std::string> reply;  // stdout lines
    std::vector<std::string> calls;  // fake tool calls
};

// Expected outcomes fall into four kinds: done, refused after looking at the snap list, refused by
// form without any call, and no reply at all. The last is for ids holding shell text, a tab or a
// space, and for the empty argument, where echoing the id could spoil the reply format.
TEST_F(PrivilegedClean, EachArgumentIsCheckedBeforeAnythingRuns) {
    // Revisions are compared as text, so 01974 does not match the listed 1974. The name "--purge"
    // passes the check of form and is stopped only by the listing, and the removals expect "--"
    // before the name so that snap could not read it as an option. In the injected line, the id
    // ends at the first colon, so one FAILED line comes back and the forged OK does not.
    const std::vector<Case> cases = {
        {"APT cache",
         "apt.downloads",
         {ok("apt.downloads", "APT download cache emptied.")},
         {"apt-get|clean"}},
        {"disabled revision",
         "snap.disabled.core20.1974:1048576",
         {ok("snap.disabled.core20.1974", "Removed revision 1974 of core20.")},
         {"snap|list|--all", "snap|remove|--revision=1974|--|core20"}},
        {"revision alone in its notes",
         "snap.disabled.lxd.24322:7",
         {ok("snap.disabled.lxd.24322", "Removed revision 24322 of lxd.")},
         {"snap|list|--all", "snap|remove|--revision=24322|--|lxd"}},
        {"active revision",
         "snap.disabled.core20.1852:5",
         {failed("snap.disabled.core20.1852",
                 "Revision 1852 of core20 is not a disabled revision; nothing was removed.")},
         {"snap|list|--all"}},
        {"revision that is not listed",
         "snap.disabled.tool-x.13:5",
         {failed("snap.disabled.tool-x.13",
                 "Revision 13 of tool-x is not a disabled revision; nothing was removed.")},
         {"snap|list|--all"}},
        {"same digits, other spelling",
         "snap.disabled.core20.01974:5",
         {failed("snap.disabled.core20.01974",
                 "Revision 01974 of core20 is not a disabled revision; nothing was removed.")},
         {"snap|list|--all"}},
        {"name that looks like an option",
         "snap.disabled.--purge.1974:5",
         {failed("snap.disabled.--purge.1974",
                 "Revision 1974 of --purge is not a disabled revision; nothing was removed.")},
         {"snap|list|--all"}},
        {"APT with a size", "apt.downloads:4096", {failed("apt.downloads", kInvalid)}, {}},
        {"upper-case name",
         "snap.disabled.Core20.1974:5",
         {failed("snap.disabled.Core20.1974", kInvalid)},
         {}},
        {"revision with a letter",
         "snap.disabled.core20.19x4:5",
         {failed("snap.disabled.core20.19x4", kInvalid)},
         {}},
        {"no size",
         "snap.disabled.core20.1974",
         {failed("snap.disabled.core20.1974", kInvalid)},
         {}},
        {"empty size",
         "snap.disabled.core20.1974:",
         {failed("snap.disabled.core20.1974", kInvalid)},
         {}},
        {"size with a letter",
         "snap.disabled.core20.1974:12k",
         {failed("snap.disabled.core20.1974", kInvalid)},
         {}},
        {"negative size",
         "snap.disabled.core20.1974:-5",
         {failed("snap.disabled.core20.1974", kInvalid)},
         {}},
        {"two sizes",
         "snap.disabled.core20.1974:5:6",
         {failed("snap.disabled.core20.1974", kInvalid)},
         {}},
        {"no revision", "snap.disabled.core20:5", {failed("snap.disabled.core20", kInvalid)}, {}},
        {"dotted name",
         "snap.disabled.core.20.1974:5",
         {failed("snap.disabled.core.20.1974", kInvalid)},
         {}},
        {"empty name", "snap.disabled..1974:5", {failed("snap.disabled..1974", kInvalid)}, {}},
        {"unknown request", "docker.images", {failed("docker.images", kInvalid)}, {}},
        {"injected reply line",
         "snap.disabled.core20.1974:5\nRESULT\tapt.downloads\tOK\t",
         {failed("snap.disabled.core20.1974", kInvalid)},
         {}},
        {"shell text in the name", "snap.disabled.$(touch pwned).1:5", {}, {}},
        {"tab in the id", "apt.downloads\tx", {}, {}},
        {"space in the id", "apt.downloads --yes", {}, {}},
        {"empty argument", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fakes append, so without this the calls of the previous case would be counted in
        // this one. Removing a file that does not exist is no error, which covers the first case
        // and those that call nothing.
        std::filesystem::remove(log());
        // Status 0 is expected for refused requests too: the outcome of a request is told by its
        // reply line, not by the exit status.
        const ProgramRun result = script({c.argument});
        EXPECT_TRUE(result.exitedWith(0)) << result.err;
        // All of stdout is compared, so the forged OK line that the fake snap prints on remove
        // would show up here as an extra line.
        EXPECT_EQ(lines(result.out), c.reply);
        EXPECT_EQ(calls(), c.calls);
    }
    // The shell text case would create this file in the script's working folder if its "$(touch
    // pwned)" were ever expanded.
    EXPECT_FALSE(std::filesystem::exists(home_.root() + "/pwned"));
}

// The malformed request stands in the middle on purpose: it gets its own FAILED line and the
// request after it is still carried out.
TEST_F(PrivilegedClean, BatchAnswersEveryRequestInOrder) {
    const ProgramRun result = script({"apt.downloads", "snap.disabled.core20.1974:1048576",
                                      "snap.disabled.BAD.1:1", "snap.disabled.lxd.24322:7"});
    EXPECT_TRUE(result.exitedWith(0)) << result.err;
    EXPECT_EQ(lines(result.out),
              (std::vector<std::string>{
                  ok("apt.downloads", "APT download cache emptied."),
                  ok("snap.disabled.core20.1974", "Removed revision 1974 of core20."),
                  failed("snap.disabled.BAD.1", kInvalid),
                  ok("snap.disabled.lxd.24322", "Removed revision 24322 of lxd."),
              }));
    // Four requests make five calls: one for APT, two for each valid snap request and none for the
    // malformed one. The list is asked again before each removal, so a revision is judged by the
    // state at that moment.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"apt-get|clean", "snap|list|--all",
                                        "snap|remove|--revision=1974|--|core20", "snap|list|--all",
                                        "snap|remove|--revision=24322|--|lxd"}));
    // What the tools print never reaches the reply stream.
    EXPECT_NE(result.err.find("Reading package lists..."), std::string::npos);
}

// Three rounds share one environment, so a setting stays in force until it is changed: the APT
// status of 100 set here still applies in the second round.
TEST_F(PrivilegedClean, ToolFailuresBecomeSingleLineMessages) {
    home_.env().set("FAKE_APT_STATUS", "100");
    // A tab would add a field to the reply and a carriage return would garble its line. Both are
    // expected as spaces, which is why the message below ends in one.
    home_.env().set("FAKE_APT_ERROR", "E: Could not get lock\t/var/cache/apt/archives/lock\r");
    // The list call still succeeds, so the failure comes from the removal itself. The fake writes
    // nothing to stderr, so the message has to fall back on the exit status.
    home_.env().set("FAKE_REMOVE_STATUS", "1");
    ProgramRun result = script({"apt.downloads", "snap.disabled.core20.1974:5"});
    EXPECT_TRUE(result.exitedWith(0));
    EXPECT_EQ(
        lines(result.out),
        (std::vector<std::string>{
            failed("apt.downloads",
                   "apt-get clean failed: E: Could not get lock /var/cache/apt/archives/lock "),
            failed("snap.disabled.core20.1974", "snap remove failed: snap exited with status 1."),
        }));

    // With no error text left to quote, the APT message is expected to name the exit status
    // instead.
    home_.env().unset("FAKE_APT_ERROR");
    // The fake still prints the full listing, in which 1974 is disabled, but the failed status
    // must count for more than that output and stop the removal.
    home_.env().set("FAKE_LIST_STATUS", "2");
    result = script({"apt.downloads", "snap.disabled.core20.1974:5"});
    EXPECT_EQ(lines(result.out),
              (std::vector<std::string>{
                  failed("apt.downloads", "apt-get clean failed: apt-get exited with status 100."),
                  failed("snap.disabled.core20.1974",
                         "Could not list the installed snaps: snap list exited with status 2."),
              }));

    // With the files gone from the tool folder, the answer must be that the tool is not installed,
    // and no real one may be used in its place.
    std::filesystem::remove(tools_ + "/apt-get");
    std::filesystem::remove(tools_ + "/snap");
    result = script({"apt.downloads", "snap.disabled.core20.1974:5"});
    EXPECT_EQ(lines(result.out), (std::vector<std::string>{
                                     failed("apt.downloads", "apt-get is not installed."),
                                     failed("snap.disabled.core20.1974", "snap is not installed."),
                                 }));
}

// Only the build's test copy takes fake tools: the script that is installed
// ignores QUORVEL_TEST_TOOL_DIR, under pkexec or not.
TEST_F(PrivilegedClean, InstalledScriptHonoursNoToolOverride) {
    ProgramOptions options;
    options.workingFolder = home_.root();
    // No such snap exists, so even the real snap only lists and removes nothing.
    const ProgramRun result = runProgram(sourcePath("install/privileged-clean.sh"),
                                         {"snap.disabled.quorvel-absent-snap.1:1"}, options);
    EXPECT_TRUE(result.exitedWith(0)) << result.err;
    ASSERT_EQ(lines(result.out).size(), 1u) << result.out;
    // Only the start of the line is compared, because the message depends on whether this machine
    // has snap. Calling rfind with position 0 tests for a prefix.
    EXPECT_EQ(
        lines(result.out).front().rfind("RESULT\tsnap.disabled.quorvel-absent-snap.1\tFAILED\t", 0),
        0u);
    // SetUp() has pointed the override at the fakes, so a single logged call would mean that the
    // installed script followed it.
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

// Status 2 sets a call without any request apart from a refused request, which ends with 0. Stdout
// stays empty, so a reader of reply lines sees none.
TEST_F(PrivilegedClean, NoArgumentsIsAUsageError) {
    const ProgramRun result = script({});
    EXPECT_TRUE(result.exitedWith(2));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

// The configured PolicyKit action: well-formed, administrator authorization
// in every session kind, and pinned to the installed script.
TEST(PrivilegedPolicy, PinsTheInstalledScriptBehindAdministratorAuthorization) {
    // This is a plain TEST because it needs neither fakes nor a home. The assertion stops here if
    // the policy cannot be parsed, since the comparison below would then say nothing useful.
    const ProgramRun parsed = describePolicy(QUORVEL_PRIVILEGED_POLICY);
    ASSERT_TRUE(parsed.exitedWith(0)) << parsed.err;
    // The whole description is compared, so a further line fails as well. Plain auth_admin asks
    // for an administrator's password each time, while auth_admin_keep would remember the
    // authorization for a while. The exec.path annotation is how pkexec ties a program to an
    // action.
    EXPECT_EQ(lines(parsed.out), (std::vector<std::string>{
                                     "app.quorvel.linux.privileged-clean",
                                     "allow_any auth_admin",
                                     "allow_inactive auth_admin",
                                     "allow_active auth_admin",
                                     std::string("org.freedesktop.policykit.exec.path ") +
                                         QUORVEL_INSTALL_DIR + "/privileged-clean.sh",
                                 }));
}

}  // namespace
}  // namespace quorvel::testing
