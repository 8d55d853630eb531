/*
 * Runs the identifier logic against a temporary home and checks both the returned value and what
 * is left on disk. The first test goes through the sources in their order of preference, reusing
 * one home so that each step starts from the file left or replaced before it. The second checks
 * the path rules alone, without creating any file, and the third makes the write fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "linux/automation/LinuxInstallIdentity.hpp"
#include "platform/Uuid.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

// The two identifiers differ in value and in letter case, so a comparison shows which source was
// used and that its case was kept.
constexpr const char* kFileID = "0F3C6A4E-8B1D-4E2A-9C7F-5D6E7F8A9B0C";
constexpr const char* kLegacyID = "1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d";

TEST(LinuxInstallIdentity, AValidFileIsKeptALegacyValueIsAdoptedElseANewOneIsWritten) {
    testing::TempHome home;
    Environment env{{"HOME", home.home()}};
    const std::string file = home.path(".config/quorvel/install-id");

    // Nothing yet: a new upper-case identifier, written 0600 in 0700.
    std::string made = LinuxInstallIdentity::current(env, std::nullopt, "/nonexistent");
    EXPECT_TRUE(Uuid::parse(made));
    // Parsing and printing again gives the canonical form, so equality shows that the new
    // identifier was already in it.
    EXPECT_EQ(made, Uuid::parse(made)->string());
    EXPECT_EQ(testing::readFile(file), made);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(home.path(".config/quorvel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second random identifier would differ, so equality shows that this call took the one
    // stored in the file.
    EXPECT_EQ(LinuxInstallIdentity::current(env, std::nullopt, "/nonexistent"), made);

    // A valid identifier with a line end is used without it; the file stays.
    home.write(".config/quorvel/install-id", std::string(kFileID) + "\n");
    EXPECT_EQ(LinuxInstallIdentity::current(env, std::string(kLegacyID), "/x"), kFileID);
    // The line end is still in the file, which shows that a valid file isn't rewritten.
    EXPECT_EQ(testing::readFile(file), std::string(kFileID) + "\n");

    // An invalid file gives way to the legacy value, which is written.
    home.write(".config/quorvel/install-id", "not-an-id");
    EXPECT_EQ(LinuxInstallIdentity::current(env, std::string(kLegacyID), "/x"), kLegacyID);
    EXPECT_EQ(testing::readFile(file), kLegacyID);

    // " bad " is no UUID even when trimmed, so the new value is chosen, and true asks for it to be
    // written.
    EXPECT_EQ(LinuxInstallIdentity::adopt(std::nullopt, std::string(" bad "), "NEW"),
              std::make_pair(std::string("NEW"), true));
}

TEST(LinuxInstallIdentity, TheHomeAndConfigurationFolderAvoidTheAppImageMount) {
    const std::string fallback = "/home/fallback";
    struct Case {
        Environment env;
        std::string file;
    };
    // A trailing slash on APPDIR makes no difference, and a folder below the mount is refused like
    // the mount itself. "/tmp/.mount_qx" only shares leading characters with "/tmp/.mount_q" and
    // is accepted. A relative APPDIR is ignored, so HOME stands. In the last row only
    // XDG_CONFIG_HOME lies in the mount, so the path falls back to .config below the unchanged
    // HOME.
    const Case cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.config/quorvel/install-id"},
        {{{"HOME", "relative"}}, "/home/fallback/.config/quorvel/install-id"},
        {{{"HOME", "/tmp/.mount_q"}, {"APPDIR", "/tmp/.mount_q/"}},
         "/home/fallback/.config/quorvel/install-id"},
        {{{"HOME", "/tmp/.mount_q/usr"}, {"APPDIR", "/tmp/.mount_q"}},
         "/home/fallback/.config/quorvel/install-id"},
        {{{"HOME", "/tmp/.mount_qx"}, {"APPDIR", "/tmp/.mount_q"}},
         "/tmp/.mount_qx/.config/quorvel/install-id"},
        {{{"HOME", "/tmp/.mount_q"}, {"APPDIR", "tmp/.mount_q"}},
         "/tmp/.mount_q/.config/quorvel/install-id"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/etc/xdg-u"}}, "/etc/xdg-u/quorvel/install-id"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "cfg"}}, "/home/u/.config/quorvel/install-id"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/app/etc"}, {"APPDIR", "/app"}},
         "/home/u/.config/quorvel/install-id"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> appDir;
        std::optional<std::string> xdg;
        if (auto it = c.env.find("APPDIR"); it != c.env.end()) {
            appDir = it->second;
        }
        if (auto it = c.env.find("XDG_CONFIG_HOME"); it != c.env.end()) {
            xdg = it->second;
        }
        // The same order as in current: the home folder found here is the base for the fallback
        // configuration folder.
        std::string home = LinuxInstallIdentity::homeDirectory(c.env, appDir, fallback);
        EXPECT_EQ(LinuxInstallIdentity::installIDFile(home, xdg, appDir), c.file)
            << c.env.at("HOME");
    }
}

TEST(LinuxInstallIdentity, AnUnwritableFolderStillYieldsAnIdentifier) {
    testing::TempHome home;
    // Without the write bit, .config can't be created in this folder. Root isn't held back by
    // permission bits, hence the unprivileged run below.
    home.mkdirs("locked", 0555);
    Environment env{{"HOME", home.path("locked")}};
    testing::ChildOutcome outcome = testing::runUnprivileged([&] {
        std::string id = LinuxInstallIdentity::current(env, std::string(kLegacyID), "/x");
        bool written = ::access(home.path("locked/.config").c_str(), F_OK) == 0;
        // The text returned here arrives as outcome.output, so one comparison covers both the
        // identifier and the absence of the folder.
        return id + (written ? " written" : " not written");
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    EXPECT_EQ(outcome.output, std::string(kLegacyID) + " not written");
}

}  // namespace
}  // namespace quorvel
