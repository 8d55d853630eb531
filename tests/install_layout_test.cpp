// `cmake --install` of this build into a staging folder, and the installed
// wrapper scripts run from there.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/FakeTools.hpp"
#include "tests/support/RunProgram.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel::testing {
namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    return st.st_mode;
}

struct InstallLayout : ::testing::Test {
    TempHome home;
    FakeToolFolder tools{home.root() + "/tools"};

    InstallLayout() {
        // The scanner's command rows ask these; here they are never the real ones.
        for (const char* name : {"QUORVEL_TEST_TOOL_DIR", "QUORVEL_TRAY_TEST_"}) {
            tools.add(name, "exit 1");
        }
    }

    // Installs the build with DESTDIR and the given prefix; the tree's root.
    std::string install(const std::string& destdir, const std::string& prefix) {
        ProgramOptions options;
        if (!destdir.empty()) {
            options.env.push_back({"DESTDIR", destdir});
        }
        options.timeoutSeconds = 240;
        ProgramRun run = runProgram(QUORVEL_CMAKE_COMMAND,
                                    {"--install", QUORVEL_BUILD_DIR, "--prefix", prefix}, options);
        EXPECT_TRUE(run.exitedWith(0)) << run.out << run.err;
        return destdir + prefix;
    }
};

TEST_F(InstallLayout, StagedTreeHoldsTheProgramsScriptsIconsAndPolicy) {
    const std::string root = install(home.root() + "/stage", "/opt/quorvel-linux");
    for (const char* program :
         {"bin/quorvel-scan", "bin/quorvel-tray", "bin/quorvel-flatpak-unused",
          "bin/QuorvelLinuxDesktop", "bin/project-archive.py", "scan.sh", "run.sh", "panel-quit.sh",
          "privileged-clean.sh", "update-install.sh", "update-restart.sh"}) {
        const mode_t mode = modeOf(root + "/" + program);
        EXPECT_TRUE(S_ISREG(mode)) << program;
        EXPECT_EQ(mode & 07777, 0755u) << program;
    }
    for (const char* file :
         {"quorvel.png", "assets/tool-icons/nodejs.png", "assets/tool-icons/project-artifacts.png",
          "share/polkit-1/actions/app.quorvel.linux.privileged-clean.policy",
          "share/polkit-1/actions/app.quorvel.linux.update-install.policy",
          "linux-update-public.pem"}) {
        const mode_t mode = modeOf(root + "/" + file);
        EXPECT_TRUE(S_ISREG(mode)) << file;
        EXPECT_EQ(mode & 07777, 0644u) << file;
    }
    // Nothing lands outside the staging folder's prefix.
    EXPECT_EQ(modeOf(home.root() + "/stage/usr"), 0u);
}

// Test switches live only in test builds and test copies: nothing installed
// names one, so no environment can answer the tray's dialogs or hand the root
// scripts other tools.
TEST_F(InstallLayout, InstalledFilesCarryNoTestSwitch) {
    const std::string root = install(home.root() + "/stage", "/opt/quorvel-linux");
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        const std::string content = readFile(entry.path().string());
        for (const char* name : {"QUORVEL_TEST_TOOL_DIR", "QUORVEL_TRAY_TEST_"}) {
            EXPECT_EQ(content.find(name), std::string::npos) << entry.path() << " names " << name;
        }
    }
    EXPECT_GT(files, 10);
}

// The install folder as the build checks it and writes it into a PolicyKit
// action: XML's own characters arrive as text, and a folder systemd could
// not run a program from stops the configuration.
TEST_F(InstallLayout, PolicyNamesAnyRunnableInstallFolderAndOthersAreRefused) {
    const std::string source = std::getenv("QUORVEL_SOURCE_DIR");
    auto configure = [&](const std::string& folder, const std::string& output) {
        return runProgram(
            QUORVEL_CMAKE_COMMAND,
            {"-DQUORVEL_INSTALL_DIR=" + folder, "-DQUORVEL_SERVICE_HOST=quorvel.app",
             "-DPOLICY_TEMPLATE=" + source +
                 "/install/app.quorvel.linux.privileged-clean.policy.in",
             "-DPOLICY_OUTPUT=" + output, "-P", source + "/install/InstallFolder.cmake"});
    };
    const std::string folder = "/opt/R&D <tools> $HOME %h";
    const std::string policy = home.root() + "/action.policy";
    const ProgramRun configured = configure(folder, policy);
    ASSERT_TRUE(configured.exitedWith(0)) << configured.err;
    const ProgramRun parsed = describePolicy(policy);
    ASSERT_TRUE(parsed.exitedWith(0)) << parsed.err;
    EXPECT_EQ(lines(parsed.out).back(),
              "org.freedesktop.policykit.exec.path " + folder + "/privileged-clean.sh");

    for (const std::string refused :
         {"/opt/say \"hi\"", "/opt/it's", "/opt/back\\slash", "/opt/two\nlines", "opt/relative"}) {
        const ProgramRun run = configure(refused, home.root() + "/refused.policy");
        EXPECT_FALSE(run.exitedWith(0)) << refused;
        EXPECT_NE(run.err.find("QUORVEL_INSTALL_DIR must be an absolute path"), std::string::npos)
            << run.err;
    }
    EXPECT_EQ(modeOf(home.root() + "/refused.policy"), 0u);
}

TEST_F(InstallLayout, ScriptsRunTheProgramsBesideTheirOwnResolvedLocation) {
    // Installed into a prefix that is not the configured one, and started
    // through a link elsewhere, scan.sh still finds its scanner.
    const std::string root = install("", home.root() + "/prefix");
    const std::string link = home.symlink(root + "/scan.sh", "bin/scan");

    ProgramRun snapshot = runProgram(link, {"--panel-snapshot"});
    EXPECT_TRUE(snapshot.exitedWith(0)) << snapshot.err;
    EXPECT_EQ(snapshot.out.rfind("PANEL\t1\n", 0), 0u) << snapshot.out;

    // Standard input reaches the scanner: a wrong confirmation cancels.
    ProgramOptions wrong;
    wrong.input = "no\n";
    ProgramRun cancelled = runProgram(root + "/scan.sh", {"--quick-clean-safe", "trash"}, wrong);
    EXPECT_EQ(cancelled.out, "Quick Clean cancelled: confirmation was not provided.\n");

    // Arguments pass through unchanged, spaces and all.
    writeExecutable(root + "/bin/QuorvelLinuxDesktop",
                    "printf '%s\\n' \"$QUORVEL_ASSET_DIR\" \"$@\"");
    ProgramRun desktop = runProgram(root + "/run.sh", {"--reset-onboarding", "two words"});
    EXPECT_TRUE(desktop.exitedWith(0)) << desktop.err;
    EXPECT_EQ(desktop.out, root + "/assets\n--reset-onboarding\ntwo words\n");

    // After an update, the restart script starts the program again through
    // run.sh beside it once the caller (here long gone) has exited.
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(caller, nullptr, 0), caller);
    ProgramRun restarted = runProgram(root + "/update-restart.sh", {std::to_string(caller)});
    EXPECT_TRUE(restarted.exitedWith(0)) << restarted.err;
    EXPECT_EQ(restarted.out, root + "/assets\n");

    // With no desktop program on the bus, quitting from the panel is quiet.
    ProgramOptions noBus;
    noBus.env.push_back({"DBUS_SESSION_BUS_ADDRESS", std::nullopt});
    ProgramRun quit = runProgram(root + "/panel-quit.sh", {}, noBus);
    EXPECT_TRUE(quit.exitedWith(0));
    EXPECT_EQ(quit.out + quit.err, "");
}

}  // namespace
}  // namespace quorvel::testing
