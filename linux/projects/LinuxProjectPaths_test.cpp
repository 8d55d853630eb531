/*
 * Checks root selection and the path predicates on real folders with real modes, owners and links.
 * The first tests run whole candidate lists through roots(), covering the defaults, the configured
 * roots and the cases where the two are judged differently. The later ones test the predicates
 * alone, partly on paths that need not exist. Some expectations depend on whether the tests run as
 * root, since root can give folders away and is not held back by modes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "linux/projects/LinuxProjectPaths.hpp"
#include "tests/support/TempHome.hpp"
#include "tests/support/Unprivileged.hpp"

namespace quorvel {
namespace {

using testing::TempHome;
using Paths = std::vector<std::string>;

TEST(LinuxProjectPaths, DefaultRootsArePrivateFoldersOfTheHome) {
    TempHome home;
    // None of the default folders exists yet, and missing ones are dropped without an error.
    EXPECT_TRUE(LinuxProjectPaths::roots(home.home(), {}).empty());

    const std::string work = home.mkdirs("work", 0755);
    const std::string projects = home.mkdirs("Projects", 0700);
    home.mkdirs("Developer", 0775);
    home.mkdirs("Projekty", 0757);
    home.mkdirs("data/src");
    // src is a default name, but as a link it fails the canonical check.
    home.symlink(home.path("data/src"), "src");
    // A umask of 022 would cut 0775 to 0755, which counts as private; chmod sets the write bits
    // whatever the umask.
    ASSERT_EQ(::chmod(home.path("Developer").c_str(), 0775), 0);
    ASSERT_EQ(::chmod(home.path("Projekty").c_str(), 0757), 0);
    // Projects precedes work although it was created later: the order is that of the built-in
    // names. Developer fails on the group's write bit, Projekty on that of others.
    EXPECT_EQ(LinuxProjectPaths::roots(home.home(), {}), (Paths{projects, work}));

    if (testing::runningAsRoot()) {
        // Only root can give a folder away. Its mode stays 0700, so the owner alone now
        // disqualifies it.
        ASSERT_EQ(::chown(projects.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
        EXPECT_EQ(LinuxProjectPaths::roots(home.home(), {}), Paths{work});
    }
    // The linked default given as configured: judged as a configured root.
    EXPECT_EQ(LinuxProjectPaths::roots(home.home(), {home.path("data/src")}).back(),
              home.path("data/src"));
}

TEST(LinuxProjectPaths, ConfiguredRootsAreTrimmedAbsoluteReadableAndListedOnce) {
    TempHome home;
    const std::string code = home.mkdirs("srv/code");
    const std::string work = home.mkdirs("work");
    home.mkdirs("file-parent");
    home.write("file-parent/plain", "");
    auto roots =
        LinuxProjectPaths::roots(home.home(), {
                                                  "~/srv/code",  // tilde forms are not accepted
                                                  "srv/code",    // nor relative ones
                                                  " \t" + code + "/\n",     // trimmed
                                                  home.path("srv/./code"),  // the same folder again
                                                  home.home(),              // never the home itself
                                                  home.home() + "/",        // in any spelling
                                                  work,  // a default, in its own place
                                                  home.path("missing"),
                                                  home.path("file-parent/plain"),
                                                  "/",
                                                  "/home",
                                                  "/media",
                                                  "/usr/local/src",
                                                  "/opt/x",
                                                  "",
                                              });
    // work comes first because it is a default, although it is listed after code; its second
    // appearance adds nothing.
    EXPECT_EQ(roots, (Paths{work, code}));
}

TEST(LinuxProjectPaths, UnreadableConfiguredRootIsLeftOut) {
    TempHome home;
    const std::string closed = home.mkdirs("closed");
    // With 0700 only the owner may enter, so the result depends on who reads it.
    ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
    const std::string open = home.mkdirs("open");
    // Someone else's readable folder is fine; one the process cannot search is not.
    auto outcome = testing::runUnprivileged([&] {
        std::string out;
        // A home that does not exist contributes no defaults, leaving just the two configured
        // folders to judge.
        for (const auto& root : LinuxProjectPaths::roots("/nonexistent-home", {closed, open})) {
            out += root + ";";
        }
        return out;
    });
    ASSERT_TRUE(outcome.ok) << outcome.output;
    // Under root the reader is another user and closed drops out; otherwise the reader owns it and
    // both stay, in the given order.
    EXPECT_EQ(outcome.output, testing::runningAsRoot() ? open + ";" : closed + ";" + open + ";");
}

TEST(LinuxProjectPaths, DefaultsBelowASystemFolderStayRoots) {
    // A home below /var: its private defaults count, the same folder given as a
    // configured root is a blocked system path.
    char pattern[] = "/var/tmp/quorvel-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern) == nullptr) {
        GTEST_SKIP() << "no writable /var/tmp here";
    }
    std::string home = pattern;
    std::string projects = home + "/Projects";
    ASSERT_EQ(::mkdir(projects.c_str(), 0700), 0);
    std::string other = home + "/other";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    // Both folders are private and readable; only the system check, which defaults are spared,
    // separates them.
    EXPECT_EQ(LinuxProjectPaths::roots(home, {other}), Paths{projects});
    testing::removeTree(home);
}

TEST(LinuxProjectPaths, BlockedSystemPaths) {
    // The first entries are blocked as exact names, the later ones for lying below a blocked
    // folder; /root is not among the parents whose children are allowed.
    for (const char* path : {"/", "/home", "/media", "/mnt", "/Volumes", "/usr", "/usr/local/src",
                             "/opt/tools", "/var/www/app", "/root/code", "/etc/x", "/lib64/a"}) {
        EXPECT_TRUE(LinuxProjectPaths::isBlockedSystemPath(path)) << path;
    }
    // /usrx shares its first letters with /usr but is a different folder, so the match must go by
    // whole path components.
    for (const char* path : {"/home/alice/code", "/mnt/data/projects", "/srv/git", "/usrx",
                             "/Volumes/disk/code", "/media/u/stick"}) {
        EXPECT_FALSE(LinuxProjectPaths::isBlockedSystemPath(path)) << path;
    }
}

TEST(LinuxProjectPaths, ContainsMeansStrictlyInside) {
    Paths roots{"/home/a/Projects"};
    EXPECT_FALSE(LinuxProjectPaths::contains("/home/a/Projects", roots));
    EXPECT_TRUE(LinuxProjectPaths::contains("/home/a/Projects/app/node_modules", roots));
    // Projects-old begins with the root's text without lying inside it.
    EXPECT_FALSE(LinuxProjectPaths::contains("/home/a/Projects-old/x", roots));
    EXPECT_FALSE(LinuxProjectPaths::contains("/home/a/Projects/x", {}));
}

TEST(LinuxProjectPaths, CanonicalDirectoryRefusesLinksAnywhereOnTheWay) {
    TempHome home;
    const std::string real = home.mkdirs("real/inner");
    home.symlink(home.path("real"), "link");
    // Dots and a trailing slash are only spelling: they are normalized before links are looked
    // for.
    EXPECT_EQ(LinuxProjectPaths::canonicalDirectory(real + "/../inner/"), real);
    EXPECT_FALSE(LinuxProjectPaths::canonicalDirectory(home.path("link")));
    // inner is a real folder, but the way to it passes through the link.
    EXPECT_FALSE(LinuxProjectPaths::canonicalDirectory(home.path("link/inner")));
    EXPECT_FALSE(LinuxProjectPaths::canonicalDirectory(home.path("missing")));
    EXPECT_FALSE(LinuxProjectPaths::canonicalDirectory(home.write("file", "")));
}

}  // namespace
}  // namespace quorvel
