// quorvel-flatpak-unused against private Flatpak installations: the user and
// system folders, the configuration folder and the triggers all point into a
// temporary tree, so neither the real home nor /var/lib/flatpak is seen.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel::testing {
namespace {

constexpr const char* kFlatpak = "/usr/bin/flatpak";

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class FlatpakUnused : public ::testing::Test {
protected:
    void SetUp() override {
        home_.env().set("FLATPAK_USER_DIR", user());
        home_.env().set("FLATPAK_SYSTEM_DIR", system());
        home_.env().set("FLATPAK_CONFIG_DIR", folder("etc"));
        // No trigger (desktop database, icon cache…) runs after an install.
        home_.env().set("FLATPAK_TRIGGERSDIR", folder("triggers"));
    }

    std::string folder(const std::string& name) const {
        const std::string path = home_.root() + "/" + name;
        makeFolders(path);
        return path;
    }
    std::string user() const { return home_.root() + "/user"; }
    std::string system() const { return home_.root() + "/system"; }

    static ProgramRun lister() { return runProgram(builtProgram("quorvel-flatpak-unused")); }

    static bool haveFlatpak() { return access(kFlatpak, X_OK) == 0; }

    static ProgramRun flatpak(const std::vector<std::string>& args) {
        return runProgram(kFlatpak, args);
    }

    // Exports a tiny runtime org.quorvel.Test.<name>, branch 1, to the local
    // repository and returns its ref.
    std::string exportRuntime(const std::string& name, std::size_t payloadBytes) {
        const std::string arch = firstLine(flatpak({"--default-arch"}).out);
        const std::string id = "org.quorvel.Test." + name;
        const std::string build = folder("build-" + name);
        makeFolders(build + "/files");
        writeFile(build + "/usr/lib/payload", std::string(payloadBytes, 'q'));
        writeFile(build + "/metadata", "[Runtime]\nname=" + id + "\nruntime=" + id + "/" + arch +
                                           "/1\nsdk=" + id + "/" + arch + "/1\n");
        const ProgramRun exported = flatpak({"build-export", "--runtime", repo(), build, "1"});
        EXPECT_TRUE(exported.exitedWith(0)) << exported.err;
        return "runtime/" + id + "/" + arch + "/1";
    }

    std::string repo() const { return home_.root() + "/repo"; }

    // Installs ref into the "--user" or "--system" installation. Unpinned,
    // nothing keeps it in use; pinned, it counts as wanted.
    void install(const std::string& scope, const std::string& ref, bool pinned = false) {
        if (flatpak({scope, "remotes"}).out.find("quorveltest") == std::string::npos) {
            const ProgramRun added = flatpak(
                {scope, "remote-add", "--no-gpg-verify", "quorveltest", "file://" + repo()});
            ASSERT_TRUE(added.exitedWith(0)) << added.err;
        }
        std::vector<std::string> args{scope, "install", "-y", "--noninteractive"};
        if (!pinned) {
            args.push_back("--no-auto-pin");
        }
        args.insert(args.end(), {"quorveltest", ref});
        const ProgramRun installed = flatpak(args);
        ASSERT_TRUE(installed.exitedWith(0)) << installed.out << installed.err;
    }

    // The installed size as flatpak itself reports it, in bytes.
    static std::string installedSize(const std::string& scope, const std::string& ref) {
        const ProgramRun info = flatpak({scope, "info", "--show-size", ref});
        EXPECT_TRUE(info.exitedWith(0)) << info.err;
        return firstLine(info.out);
    }

    TempHome home_;
};

TEST_F(FlatpakUnused, EmptyInstallationsPrintNothingAndSucceed) {
    const ProgramRun result = lister();
    EXPECT_TRUE(result.exitedWith(0)) << result.err;
    EXPECT_EQ(result.out, "");
}

// Listing is read-only: a home without Flatpak data stays as it was, whether
// the user installation's folder is named or found in the user data folder.
TEST_F(FlatpakUnused, AHomeWithoutAUserInstallationIsLeftAsItWas) {
    makeFolders(system());
    const std::string named = home_.home() + "/flatpak-user";
    for (const bool overridden : {true, false}) {
        SCOPED_TRACE(overridden ? "FLATPAK_USER_DIR" : "user data folder");
        if (overridden) {
            home_.env().set("FLATPAK_USER_DIR", named);
        } else {
            home_.env().unset("FLATPAK_USER_DIR");
        }
        const ProgramRun result = lister();
        EXPECT_TRUE(result.exitedWith(0)) << result.err;  // the system installation was listed
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(entriesOf(home_.home()), std::vector<std::string>{});
    }

    // An ordinary user reads the system installation through a cache of its
    // own, which does not land in the home either.
    ASSERT_EQ(::chown(home_.home().c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    const std::string program =
        reachableCopy(builtProgram("quorvel-flatpak-unused"), home_.root() + "/bin");
    const ChildOutcome outcome = runUnprivileged([&program] {
        const ProgramRun run = runProgram(program);
        return std::to_string(run.exitCode) + "\n" + run.out;
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "0\n");
    EXPECT_EQ(entriesOf(home_.home()), std::vector<std::string>{});
}

TEST_F(FlatpakUnused, ListsUnusedRuntimesOfUserThenSystemWithInstalledSizes) {
    if (!haveFlatpak()) {
        GTEST_SKIP() << "the flatpak command is not installed, so no local runtime can be built";
    }
    const std::string userRef = exportRuntime("UserRuntime", 150000);
    const std::string systemRef = exportRuntime("SystemRuntime", 9000);
    const std::string pinnedRef = exportRuntime("PinnedRuntime", 10);
    install("--system", systemRef);
    install("--user", userRef);
    install("--user", pinnedRef, /*pinned=*/true);

    const ProgramRun result = lister();
    EXPECT_TRUE(result.exitedWith(0)) << result.err;
    const std::string userSize = installedSize("--user", userRef);
    EXPECT_EQ(lines(result.out),
              (std::vector<std::string>{
                  "user\t" + userRef + "\t" + userSize,
                  "default\t" + systemRef + "\t" + installedSize("--system", systemRef),
              }));
    EXPECT_GT(std::stoull(userSize), 150000u);
}

TEST_F(FlatpakUnused, FailingInstallationIsReportedAndTheOthersStillListed) {
    if (!haveFlatpak()) {
        GTEST_SKIP() << "the flatpak command is not installed, so no local runtime can be built";
    }
    const std::string systemRef = exportRuntime("SystemRuntime", 4096);
    install("--system", systemRef);
    // A user installation that is a plain file cannot hold a repository.
    writeFile(user(), "not a folder\n");

    const ProgramRun result = lister();
    EXPECT_TRUE(result.exitedWith(0));
    EXPECT_EQ(lines(result.out), (std::vector<std::string>{"default\t" + systemRef + "\t" +
                                                           installedSize("--system", systemRef)}));
    std::vector<std::string> userErrors;
    for (const auto& line : lines(result.err)) {
        if (line.rfind("user: ", 0) == 0) {
            userErrors.push_back(line);
        }
    }
    ASSERT_EQ(userErrors.size(), 1u) << result.err;
    EXPECT_GT(userErrors.front().size(), std::string("user: ").size());
}

// A machine where Flatpak was never used: no user installation, no default
// system one, and a configured one whose folder is not there. Nothing is
// unused, which is no failure; no installation is made, by root (who could)
// or an ordinary user, and libflatpak's own words stay out of the output.
TEST_F(FlatpakUnused, NoInstallationThereIsNothingUnusedAndNothingMade) {
    const std::string extra = home_.root() + "/extra";
    writeFile(folder("etc") + "/installations.d/extra.conf",
              "[Installation \"extra\"]\nPath=" + extra + "\n");
    const std::string program =
        reachableCopy(builtProgram("quorvel-flatpak-unused"), home_.root() + "/bin");
    const auto outcome = [&program] {
        const ProgramRun run = runProgram(program);
        return std::to_string(run.exitCode) + "\n" + run.out + "|" + run.err;
    };
    for (const bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "unprivileged" : "as the test runs");
        if (unprivileged) {
            const ChildOutcome child = runUnprivileged(outcome);
            ASSERT_TRUE(child.ok) << child.output;
            EXPECT_EQ(child.output, "0\n|");
        } else {
            EXPECT_EQ(outcome(), "0\n|");
        }
        EXPECT_NE(access(user().c_str(), F_OK), 0);
        EXPECT_NE(access(system().c_str(), F_OK), 0);
        EXPECT_NE(access(extra.c_str(), F_OK), 0);
    }
}

// The only installation there cannot be listed: that is a failure, told on
// standard error, even though the other installation (absent) held nothing.
TEST_F(FlatpakUnused, TheOnlyInstallationThereFailingExitsWithStatusOne) {
    struct Case {
        const char* name;
        std::string plainFile;
        std::string id;
    };
    for (const Case& c : {Case{"user", user(), "user"}, Case{"system", system(), "default"}}) {
        SCOPED_TRACE(c.name);
        writeFile(c.plainFile, "not a folder\n");
        const ProgramRun result = lister();
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> errors = lines(result.err);
        ASSERT_EQ(errors.size(), 1u) << result.err;
        EXPECT_EQ(errors.front().rfind(c.id + ": ", 0), 0u) << result.err;
        EXPECT_GT(errors.front().size(), c.id.size() + 2);
        EXPECT_NE(access((c.plainFile == user() ? system() : user()).c_str(), F_OK), 0);
        ASSERT_EQ(::unlink(c.plainFile.c_str()), 0);
    }
}

TEST_F(FlatpakUnused, NoListableInstallationExitsWithStatusOne) {
    makeFolders(user(), 0);
    makeFolders(system(), 0);
    const std::string program =
        reachableCopy(builtProgram("quorvel-flatpak-unused"), home_.root() + "/bin");

    const ChildOutcome outcome = runUnprivileged([&program] {
        const ProgramRun run = runProgram(program);
        return std::to_string(run.exitCode) + "\n" + run.out;
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, "1\n");
}

}  // namespace
}  // namespace quorvel::testing
