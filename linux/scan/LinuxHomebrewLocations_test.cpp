/*
 * Pins the probe order and checks, in a temporary home, which folder layouts count as an
 * installation, how "~" expands and how repeats collapse.
 */
#include "linux/scan/LinuxHomebrewLocations.hpp"

#include <gtest/gtest.h>

#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

TEST(LinuxHomebrewLocations, ProbedPrefixesInOrder) {
    EXPECT_EQ(LinuxHomebrewLocations::prefixes(),
              (std::vector<std::string>{"/home/linuxbrew/.linuxbrew", "~/.linuxbrew",
                                        "/opt/homebrew", "/usr/local"}));
}

TEST(LinuxHomebrewLocations, FoundByExecutableBrewOrHomebrewFolder) {
    testing::TempHome home;
    home.write(".linuxbrew/bin/brew", "#!/bin/sh\n", 0755);  // reached through "~/"
    home.write("plain/bin/brew", "not executable", 0644);
    home.write("plain-repo/bin/brew", "not executable", 0644);
    // The brew file here fails the executable check, so this folder alone makes plain-repo count.
    home.mkdirs("plain-repo/Homebrew");
    home.mkdirs("repo-only/Homebrew");
    // A folder named brew is not a regular file and no Homebrew folder stands beside bin, so this
    // prefix is left out.
    home.mkdirs("brew-folder/bin/brew");
    home.mkdirs("empty");
    // The link leads to an executable file, so the prefix counts, and it is reported under its own
    // path.
    home.symlink(home.path(".linuxbrew/bin/brew"), "linked/bin/brew");

    std::vector<std::string> found = LinuxHomebrewLocations::found({
        "~/.linuxbrew",
        home.path("plain"),
        home.path("plain-repo"),
        home.path(".linuxbrew"),  // the same place again: probed once
        home.path("repo-only"),
        home.path("brew-folder"),
        home.path("empty"),
        home.path("missing"),
        home.path("linked"),
    });
    EXPECT_EQ(found, (std::vector<std::string>{home.path(".linuxbrew"), home.path("plain-repo"),
                                               home.path("repo-only"), home.path("linked")}));
}

TEST(LinuxHomebrewLocations, TildeAloneIsTheHomeFolder) {
    testing::TempHome home;
    home.mkdirs("Homebrew");
    // Both entries expand to the same path, so one result remains.
    EXPECT_EQ(LinuxHomebrewLocations::found({"~", home.home()}),
              std::vector<std::string>{home.home()});
}

}  // namespace
}  // namespace quorvel
