// update-install.sh run directly (not through pkexec) on a real package built
// with dpkg-deb, with the real sha256sum and dpkg-deb but a fake dpkg and
// dpkg-query, so nothing is ever installed on this machine; and
// update-restart.sh from a copy of the install folder with a fake run.sh.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Uuid.hpp"
#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// sha256sum prints 64 hexadecimal digits before the file name, and those digits are what is kept.
// A failed run is recorded as a test failure, and substr then returns whatever output there is,
// even none.
std::string sha256Of(const std::string& path) {
    const ProgramRun run = runProgram("/usr/bin/sha256sum", {path});
    EXPECT_TRUE(run.exitedWith(0)) << run.err;
    return run.out.substr(0, 64);
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The fake dpkg records its arguments, the digest of the file it was handed,
// and the owner and mode of that file's folder.
const char* const kFakeDpkg = R"sh(
{ printf 'dpkg'; for a in "$@"; do printf '|%s' "$a"; done; echo; } >> "$FAKE_LOG"
/usr/bin/sha256sum "$2" | cut -d' ' -f1 >> "$FAKE_LOG"
stat -c '%u %a' "$(dirname "$2")" >> "$FAKE_LOG"
echo 'Selecting previously unselected package quorvel-linux.'
exit "${FAKE_DPKG_STATUS:-0}"
)sh";

// Prints FAKE_INSTALLED whatever it is asked, so a test decides which package state the script
// reads back after dpkg ran.
const char* const kFakeDpkgQuery = R"(
printf '%s' "$FAKE_INSTALLED"
)";

// Gives the tests a staging folder with a real 1.2.0 amd64 package and its digest, plus a tool
// folder that the script's test copy uses. Whether dpkg was reached is read from the log: one run
// of the fake leaves three lines, and no log means no run.
class UpdateInstall : public ::testing::Test {
protected:
    void SetUp() override {
        tools_ = home_.root() + "/tools";
        writeExecutable(tools_ + "/dpkg", kFakeDpkg);
        writeExecutable(tools_ + "/dpkg-query", kFakeDpkgQuery);
        // These two pass straight through to the real tools, so the package is really read and
        // hashed while dpkg and dpkg-query are faked.
        writeExecutable(tools_ + "/dpkg-deb", "exec /usr/bin/dpkg-deb \"$@\"");
        writeExecutable(tools_ + "/sha256sum", "exec /usr/bin/sha256sum \"$@\"");
        home_.env().set("QUORVEL_TEST_TOOL_DIR", tools_);
        home_.env().set("FAKE_LOG", log());
        // The default state matches the staged release, so a run that passes the other checks
        // succeeds. Tests that need another answer overwrite it.
        home_.env().set("FAKE_INSTALLED", "install ok installed 1.2.0");
        // pkexec sets this variable. Removing it keeps a value from the surrounding session out of
        // these direct runs.
        home_.env().unset("PKEXEC_UID");
        // The script accepts packages only where the program stages them.
        staging_ = "/tmp/quorvel-linux-update." + Uuid::random().string();
        // mkdir fails if the name already exists, so the folder is sure to be new and owned by
        // this user.
        ASSERT_EQ(::mkdir(staging_.c_str(), 0700), 0);
        package_ = staging_ + "/quorvel-linux_1.2.0_amd64.deb";
        build(package_, "quorvel-linux", "1.2.0", "amd64");
        // Taken from the finished file, so it has to come after build.
        digest_ = sha256Of(package_);
    }
    // The staging folder lies directly in /tmp, outside home_, so it needs a removal of its own.
    void TearDown() override { removeTree(staging_); }

    // A small real Debian package with these control fields.
    void build(const std::string& out, const std::string& name, const std::string& version,
               const std::string& architecture) {
        // A fresh tree for this package, so that files from an earlier build cannot end up in it.
        const std::string root = home_.root() + "/pkg-" + Uuid::random().string();
        writeFile(root + "/DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                                "\nArchitecture: " + architecture +
                                                "\nMaintainer: Quorvel <dev@quorvel.test>\n"
                                                "Description: test package\n");
        // The payload names its version, so packages of different versions also differ in their
        // files.
        writeFile(root + "/opt/quorvel-linux/marker", "release " + version + "\n");
        // --root-owner-group records the files as owned by root, whichever user runs the test.
        const ProgramRun run =
            runProgram("/usr/bin/dpkg-deb", {"--root-owner-group", "--build", root, out});
        ASSERT_TRUE(run.exitedWith(0)) << run.err;
    }

    std::string log() const { return home_.root() + "/calls"; }
    // A missing log gives an empty list, which the refusal tests read as "dpkg was not run".
    std::vector<std::string> calls() const {
        return fs::exists(log()) ? lines(readFile(log())) : std::vector<std::string>{};
    }

    // Runs the test copy of the script, the one that takes tools from QUORVEL_TEST_TOOL_DIR. The
    // environment set through home_ reaches it and the fakes.
    ProgramRun script(const std::vector<std::string>& arguments) const {
        return runProgram(rootScriptTestCopy("update-install.sh"), arguments);
    }

    // Declared first and so destroyed last: the tools, the package trees and the log all lie below
    // it.
    TempHome home_;
    std::string tools_;
    std::string staging_;
    std::string package_;
    // Digest of the package as SetUp built it. It stays the same when a test swaps the staged
    // file, which is how a mismatch is produced.
    std::string digest_;
};

TEST_F(UpdateInstall, InstallsAVerifiedPrivateCopy) {
    // The digest is passed in capitals while sha256sum prints small letters, so the script has to
    // compare without regard to case.
    const ProgramRun run = script({package_, upper(digest_), "1.2.0", "amd64"});
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
    const auto recorded = calls();
    // Three lines are exactly one run of the fake dpkg: its arguments, the digest, and the
    // folder's owner and mode.
    ASSERT_EQ(recorded.size(), 3u);
    // dpkg got a copy in a folder of the script's own, never the staged file.
    const std::string prefix = "dpkg|-i|";
    ASSERT_EQ(recorded[0].rfind(prefix, 0), 0u) << recorded[0];
    // The rest of the line is the path. A further argument to dpkg would be stuck to it after a
    // "|" and fail the file name check below.
    const std::string copy = recorded[0].substr(prefix.size());
    EXPECT_NE(copy, package_);
    EXPECT_EQ(copy.rfind("/tmp/quorvel-update-install.", 0), 0u) << copy;
    EXPECT_EQ(fs::path(copy).filename(), "quorvel-linux_1.2.0_amd64.deb");
    EXPECT_EQ(recorded[1], digest_) << "the copy holds the same bytes";
    // The folder holding the copy belongs to the user running the script and is closed to others,
    // for example "0 700" when root runs it.
    EXPECT_EQ(recorded[2], std::to_string(::geteuid()) + " 700");
    EXPECT_FALSE(fs::exists(fs::path(copy).parent_path())) << "the private folder is removed";
    EXPECT_TRUE(fs::exists(package_)) << "the staged file is the program's to discard";
}

TEST_F(UpdateInstall, ArgumentsAreCheckedBeforeAnythingIsRead) {
    // The cases differ from a valid request in form, and several are built so that a simpler check
    // would miss them. "sha256:" is 7 characters and the digest from position 7 adds 57, which
    // makes 64 again; "g" plus 63 digits is also 64. The overlong version is "1" and 128 zeros,
    // 129 characters. Version 1.2.1 and arm64 are well formed but disagree with the file name.
    const std::string folder = staging_;
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    // Literals are appended to, not summed with a string: g++ 12 at -O3 warns
    // (-Wrestrict) on "literal" + string.
    const std::vector<Case> cases = {
        {"no arguments", {}},
        {"three arguments", {package_, digest_, "1.2.0"}},
        {"five arguments", {package_, digest_, "1.2.0", "amd64", "--force-all"}},
        {"other architecture", {package_, digest_, "1.2.0", "i386"}},
        {"architecture in capitals", {package_, digest_, "1.2.0", "AMD64"}},
        {"63-digit digest", {package_, digest_.substr(1), "1.2.0", "amd64"}},
        {"65-digit digest", {package_, digest_ + "0", "1.2.0", "amd64"}},
        {"digest with a prefix",
         {package_, std::string("sha256:").append(digest_, 7), "1.2.0", "amd64"}},
        {"digest that is not hexadecimal",
         {package_, std::string("g").append(digest_, 1), "1.2.0", "amd64"}},
        {"version starting with a letter", {package_, digest_, "v1.2.0", "amd64"}},
        {"empty version", {package_, digest_, "", "amd64"}},
        {"version with a space", {package_, digest_, "1.2 0", "amd64"}},
        {"version with shell text", {package_, digest_, "1.2$(id)", "amd64"}},
        {"version with a line break", {package_, digest_, "1.2.0\n1.3", "amd64"}},
        {"version with a slash", {package_, digest_, "1.2/../0", "amd64"}},
        {"overlong version", {package_, digest_, std::string("1").append(128, '0'), "amd64"}},
        {"version other than the file's", {package_, digest_, "1.2.1", "amd64"}},
        {"architecture other than the file's", {package_, digest_, "1.2.0", "arm64"}},
        {"relative path", {"quorvel-linux_1.2.0_amd64.deb", digest_, "1.2.0", "amd64"}},
        {"outside the staging folders",
         {home_.root() + "/quorvel-linux_1.2.0_amd64.deb", digest_, "1.2.0", "amd64"}},
        {"lower-case staging name",
         {"/tmp/quorvel-linux-update.0badc0de-0000-4000-8000-00000000000a"
          "/quorvel-linux_1.2.0_amd64.deb",
          digest_, "1.2.0", "amd64"}},
        {"parent folder step",
         {folder + "/../" + fs::path(folder).filename().string() + "/quorvel-linux_1.2.0_amd64.deb",
          digest_, "1.2.0", "amd64"}},
        {"nested deeper", {folder + "/x/quorvel-linux_1.2.0_amd64.deb", digest_, "1.2.0", "amd64"}},
        {"other file name", {folder + "/other_1.2.0_amd64.deb", digest_, "1.2.0", "amd64"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = script(c.arguments);
        // Status 2 stands for a refused request. The tests below expect 1 when the request is well
        // formed but the installation fails.
        EXPECT_TRUE(run.exitedWith(2)) << run.exitCode << " " << run.err;
        EXPECT_EQ(firstLine(run.err).rfind("Not a valid update request (", 0), 0u) << run.err;
        // No case may create the log, so this also holds across the cases before it.
        EXPECT_EQ(calls(), std::vector<std::string>{});
    }
    EXPECT_EQ(lines(readFile(package_)).empty(), false) << "the package is untouched";
}

TEST_F(UpdateInstall, OnlyTheVerifiedCopyOfTheRightPackageIsInstalled) {
    // Three real packages, each differing from the staged one in one control field: name, version
    // or architecture.
    const std::string wrongName = home_.root() + "/other.deb";
    build(wrongName, "quorvel-linux-tools", "1.2.0", "amd64");
    const std::string wrongVersion = home_.root() + "/old.deb";
    build(wrongVersion, "quorvel-linux", "1.1.9", "amd64");
    const std::string wrongArchitecture = home_.root() + "/arm.deb";
    build(wrongArchitecture, "quorvel-linux", "1.2.0", "arm64");
    const std::string original = home_.root() + "/original.deb";
    // The loop below overwrites the staged file, so the good package is kept here to be put back
    // afterwards.
    fs::copy_file(package_, original);

    struct Case {
        const char* what;
        std::string replacement;  // copied over the staged file, "" keeps it
        // False passes the digest of the original package, so the hash comparison has to fail.
        // True passes the replacement's own digest, so the run gets past the hash and a later
        // check has to refuse the package.
        bool digestOfReplacement;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"digest of another file", wrongVersion, false,
         "The download did not match the signed release. Nothing was installed."},
        {"another package", wrongName, true,
         "The download is not a Quorvel package. Nothing was installed."},
        {"another version", wrongVersion, true,
         "The download did not match the signed release. Nothing was installed."},
        {"another architecture", wrongArchitecture, true,
         "The package is for another architecture. Nothing was installed."},
        {"an empty file", home_.write("empty.deb", ""), true,
         "The download did not match the signed release. Nothing was installed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The content changes but the staged name stays, so the arguments remain a valid request
        // and the refusal comes from the file itself.
        fs::copy_file(c.replacement, package_, fs::copy_options::overwrite_existing);
        const std::string digest = c.digestOfReplacement ? sha256Of(c.replacement) : digest_;
        const ProgramRun run = script({package_, digest, "1.2.0", "amd64"});
        EXPECT_TRUE(run.exitedWith(1)) << run.err;
        EXPECT_EQ(firstLine(run.err), c.message);
        EXPECT_EQ(calls(), std::vector<std::string>{});
    }
    // The good package is back and digest_ fits it again, so the refusals below are due to the
    // links and the missing file alone.
    fs::copy_file(original, package_, fs::copy_options::overwrite_existing);

    // Links are never followed: not as the file, not as its folder.
    fs::rename(package_, original + ".real");
    // The link leads to the good package, whose digest matches. Followed, it would install, so the
    // refusal has to come from its being a link.
    fs::create_symlink(original + ".real", package_);
    ProgramRun run = script({package_, digest_, "1.2.0", "amd64"});
    EXPECT_TRUE(run.exitedWith(1));
    EXPECT_EQ(firstLine(run.err), "The downloaded package is missing; nothing was installed.");
    // remove deletes the link and not its target, and the real file then returns to its place for
    // the next case.
    fs::remove(package_);
    fs::rename(original + ".real", package_);

    const std::string realFolder = home_.root() + "/real-staging";
    // rename works only within one file system. The staging folder and the temporary home are both
    // below /tmp.
    fs::rename(staging_, realFolder);
    fs::create_directory_symlink(realFolder, staging_);
    run = script({package_, digest_, "1.2.0", "amd64"});
    EXPECT_TRUE(run.exitedWith(1));
    EXPECT_EQ(firstLine(run.err), "The downloaded package is missing; nothing was installed.");
    // The real folder goes back under its old name, where the last case and TearDown expect it.
    fs::remove(staging_);
    fs::rename(realFolder, staging_);

    fs::remove(package_);
    run = script({package_, digest_, "1.2.0", "amd64"});
    EXPECT_TRUE(run.exitedWith(1));
    EXPECT_EQ(firstLine(run.err), "The downloaded package is missing; nothing was installed.");
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

TEST_F(UpdateInstall, SucceedsOnlyWhenDpkgShowsTheReleaseInstalled) {
    home_.env().set("FAKE_DPKG_STATUS", "1");
    ProgramRun run = script({package_, digest_, "1.2.0", "amd64"});
    EXPECT_TRUE(run.exitedWith(1));
    EXPECT_EQ(firstLine(run.err),
              "dpkg could not install the package (exit status 1). Nothing was installed.");
    // The fake prints this line on standard output, yet it is looked for in standard error: the
    // script hands dpkg's output on with its own message.
    EXPECT_NE(run.err.find("Selecting previously unselected package"), std::string::npos);

    home_.env().set("FAKE_DPKG_STATUS", "0");
    // dpkg now reports success, but the state read back is an older version, the right version
    // merely unpacked, or nothing. None of them counts as installed.
    for (const char* installed : {"install ok installed 1.1.9", "install ok unpacked 1.2.0", ""}) {
        SCOPED_TRACE(installed);
        home_.env().set("FAKE_INSTALLED", installed);
        run = script({package_, digest_, "1.2.0", "amd64"});
        EXPECT_TRUE(run.exitedWith(1));
        EXPECT_EQ(firstLine(run.err),
                  "The package was not installed. The current version remains available.");
    }
    // One failed run and three that dpkg accepted make four runs of three lines each.
    EXPECT_EQ(calls().size(), 12u) << "dpkg ran each time; the check came after";
}

// Only the build's test copy takes fake tools: the script that is installed
// ignores QUORVEL_TEST_TOOL_DIR, under pkexec or not.
TEST_F(UpdateInstall, InstalledScriptHonoursNoToolOverride) {
    // A fake sha256sum that vouches for any digest: honoured, it would lead to
    // the fake dpkg; ignored, the real digest differs and nothing runs.
    const std::string forged(64, '0');
    // Prints a line in the layout of sha256sum, digest, two spaces and file name, with the digest
    // the test chose.
    writeExecutable(tools_ + "/sha256sum", "printf '%s  %s\\n' \"$FAKE_DIGEST\" \"$2\"");
    home_.env().set("FAKE_DIGEST", forged);
    // The control run: it shows that the forged digest gets through when the override is honoured.
    // Without it, the refusal below could have another cause.
    ProgramRun run = script({package_, forged, "1.2.0", "amd64"});
    EXPECT_TRUE(run.exitedWith(0)) << "the test copy takes the fake tools: " << run.err;
    // Drops the lines of the control run, so that an empty list at the end speaks for the
    // installed script alone.
    std::filesystem::remove(log());

    // Same arguments and environment as the control run; the script is the one difference.
    run = runProgram(sourcePath("install/update-install.sh"), {package_, forged, "1.2.0", "amd64"});
    EXPECT_TRUE(run.exitedWith(1));
    EXPECT_EQ(firstLine(run.err),
              "The download did not match the signed release. Nothing was installed.");
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

// The configured PolicyKit action: administrator authorization in every
// session kind, pinned to the installed script.
TEST(UpdatePolicy, PinsTheInstalledScriptBehindAdministratorAuthorization) {
    const ProgramRun parsed = describePolicy(QUORVEL_UPDATE_POLICY);
    ASSERT_TRUE(parsed.exitedWith(0)) << parsed.err;
    // The whole list is compared, so an extra or missing line fails too. auth_admin asks for an
    // administrator's password without keeping the authorization, and the exec.path annotation is
    // what ties pkexec's action to this one program.
    EXPECT_EQ(lines(parsed.out), (std::vector<std::string>{
                                     "app.quorvel.linux.update-install",
                                     "allow_any auth_admin",
                                     "allow_inactive auth_admin",
                                     "allow_active auth_admin",
                                     std::string("org.freedesktop.policykit.exec.path ") +
                                         QUORVEL_INSTALL_DIR + "/update-install.sh",
                                 }));
}

// --- update-restart.sh -----------------------------------------------------------

class UpdateRestart : public ::testing::Test {
protected:
    void SetUp() override {
        prefix_ = home_.root() + "/prefix";
        makeFolders(prefix_);
        // The script is copied beside a fake run.sh, so that this is the program it finds and
        // starts.
        fs::copy_file(sourcePath("install/update-restart.sh"), prefix_ + "/update-restart.sh");
        // Appends its argument count and the time in nanoseconds, for example "0|" followed by 19
        // digits. Appending makes a second start visible as a second line.
        writeExecutable(prefix_ + "/run.sh",
                        "printf '%s|%s\\n' \"$#\" \"$(date +%s%N)\" >> \"" + marker() + "\"");
        // Through a link, as a launcher might start it: run.sh is still found
        // beside the real script.
        fs::create_symlink(prefix_ + "/update-restart.sh", home_.root() + "/restart-link");
    }

    // Written by the fake run.sh, so its absence means that nothing was started.
    std::string marker() const { return home_.root() + "/started"; }

    TempHome home_;
    std::string prefix_;
};

TEST_F(UpdateRestart, StartsTheProgramOnceTheCallerHasExited) {
    using namespace std::chrono;
    // The caller: a child that exits after half a second, reaped at once.
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    // The child must leave through _exit: a normal return would carry on with the tests in a
    // second process.
    if (caller == 0) {
        ::usleep(500000);
        ::_exit(0);
    }
    // Written by the reaper thread and read after join, which orders the two without a lock.
    std::int64_t reapedAt = 0;
    // runProgram blocks this thread until the script ends, so another one has to reap the caller.
    // Left unreaped, the caller would stay a zombie and keep its process id.
    std::thread reaper([&] {
        int status = 0;
        ::waitpid(caller, &status, 0);
        // The system clock is used because the value is compared with that of date, which also
        // counts from the epoch.
        reapedAt = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    });
    const ProgramRun run = runProgram(home_.root() + "/restart-link", {std::to_string(caller)});
    // Joined before the first assertion: an ASSERT that returned earlier would destroy a running
    // std::thread, which ends the whole test program.
    reaper.join();
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
    const auto started = lines(readFile(marker()));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].substr(0, 2), "0|") << "run.sh gets no arguments";
    // Skips the "0|" and compares nanoseconds since the epoch on both sides.
    EXPECT_GE(std::stoll(started[0].substr(2)), reapedAt) << "not before the caller was gone";
}

TEST_F(UpdateRestart, RefusesAnythingButOneProcessId) {
    // Covers no argument, an empty one, zero, a leading zero, a sign, a trailing letter, two
    // numbers in one argument, eleven digits, and two arguments that would each be valid alone.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {""}, {"0"}, {"012"}, {"-1"}, {"12a"}, {"1 2"}, {"12345678901"}, {"1", "2"}}) {
        // front on an empty vector is undefined, so the case without arguments gets a name of its
        // own.
        SCOPED_TRACE(arguments.empty() ? "<none>" : arguments.front());
        const ProgramRun run = runProgram(prefix_ + "/update-restart.sh", arguments);
        EXPECT_TRUE(run.exitedWith(2)) << run.err;
    }
    // Checked once after the loop: a single wrong start in any of the cases would have left the
    // file.
    EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
}  // namespace quorvel::testing
