/*
 * Runs the replacement on real files in a temporary home and checks content, mode and leftovers.
 * One test swaps twice in a row, over a leftover folder and then over a leftover file; another
 * passes unfit paths and expects a refusal with the right kind and no trace on disk. The last
 * covers the feed keys.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "linux/automation/LinuxAppImageReplacement.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::readFile;
using testing::TempHome;
using Kind = LinuxAppImageReplacement::Refusal::Kind;

// Keeps the setuid, setgid and sticky bits besides the permissions, so a stray one would break the
// comparison with 0755.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(LinuxAppImageReplacement, SwapsTheFileInPlaceAndMakesItExecutable) {
    TempHome home;
    // The old file is 0700 and the download 0600, so a result of 0755 can come from neither of
    // them.
    const std::string app = home.write("Apps/Quorvel.AppImage", "old release", 0700);
    const std::string staged =
        home.write("staging/Quorvel-1.2.0-x86_64.AppImage", "new release", 0600);
    // A leftover of an earlier attempt, even a folder, gives way to a fresh copy.
    home.write("Apps/Quorvel.AppImage.quorvel-new/stale", "stale");

    LinuxAppImageReplacement::replace(app, staged);
    EXPECT_EQ(readFile(app), "new release");
    EXPECT_EQ(modeOf(app), 0755);
    EXPECT_FALSE(std::filesystem::exists(app + ".quorvel-new"));
    EXPECT_EQ(readFile(staged), "new release") << "the staged file is left for discard";

    // The second round meets a leftover that is a plain file, and an AppImage that is itself the
    // product of a swap.
    home.write("Apps/Quorvel.AppImage.quorvel-new", "half a copy");
    home.write("staging/next.AppImage", "next release");
    LinuxAppImageReplacement::replace(app, home.path("staging/next.AppImage"));
    EXPECT_EQ(readFile(app), "next release");
    EXPECT_FALSE(std::filesystem::exists(app + ".quorvel-new"));
}

TEST(LinuxAppImageReplacement, RefusesUnfitPathsBeforeWritingAnything) {
    TempHome home;
    const std::string app = home.write("Quorvel.AppImage", "old");
    const std::string staged = home.write("staged.AppImage", "new");
    const std::string folder = home.mkdirs("staged-folder");
    // Leads to the real AppImage, so a check that followed links would accept it.
    const std::string link = home.symlink(app, "link.AppImage");
    struct Case {
        const char* what;
        std::string app;
        std::string staged;
        Kind kind;
    };
    // Each case has one thing wrong with it. Cut at its NUL, the path in the NUL case would name
    // the real download, so only the check for NUL can refuse it. The string is built with a count
    // because a literal would end there.
    const Case cases[] = {
        {"relative AppImage", "Quorvel.AppImage", staged, Kind::invalidFileName},
        {"relative download", app, "staged.AppImage", Kind::invalidFileName},
        {"same path twice", app, app, Kind::invalidFileName},
        {"NUL in a path", app, staged + std::string(1, '\0') + "x", Kind::invalidFileName},
        {"download is a folder", app, folder, Kind::notRegularFile},
        {"AppImage is a link", link, staged, Kind::notRegularFile},
        {"AppImage is missing", home.path("gone.AppImage"), staged, Kind::notRegularFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            LinuxAppImageReplacement::replace(c.app, c.staged);
            ADD_FAILURE() << "replaced";
        } catch (const LinuxAppImageReplacement::Refusal& refusal) {
            EXPECT_EQ(refusal.kind(), c.kind);
        }
        // Looks beside the path given in the case, where the temporary copy would have been made.
        EXPECT_FALSE(std::filesystem::exists(c.app + ".quorvel-new"));
    }
    // Checked once after all cases, which also covers the link case, as its target is this file.
    EXPECT_EQ(readFile(app), "old");
}

TEST(LinuxAppImageReplacement, ArtifactKeys) {
    EXPECT_EQ(LinuxAppImageReplacement::artifactKey("amd64"), "appimage-amd64");
    EXPECT_EQ(LinuxAppImageReplacement::artifactKey("arm64"), "appimage-arm64");
    EXPECT_EQ(LinuxAppImageReplacement::artifactKey("i386"), std::nullopt);
}

}  // namespace
}  // namespace quorvel
