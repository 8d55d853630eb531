/*
 * These tests pin down how path texts are expanded, cleaned, compared, split and resolved, and
 * which environment values may replace the default folders under a home. Most of them feed literal
 * paths to functions that work on the text alone. The link tests build real folders inside a
 * temporary home, because resolving needs something on disk. One test guards cost rather than
 * results, with a limit on processor time.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "platform/Paths.hpp"
#include "platform/Xdg.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

TEST(Paths, TildeExpansionUsesHomeAndThePasswordDatabase) {
    TempHome home;
    EXPECT_EQ(paths::expandTilde("~"), home.home());
    EXPECT_EQ(paths::expandTilde("~/.cache/x"), home.home() + "/.cache/x");
    // A tilde counts only as the first character, so this one stays an ordinary part of a name.
    EXPECT_EQ(paths::expandTilde("/a/~b"), "/a/~b");
    // An unknown user is no error: the text comes back unchanged.
    EXPECT_EQ(paths::expandTilde("~no-such-user-quorvel/x"), "~no-such-user-quorvel/x");
    // The folder of uid 0 is looked up because it is not the same on every system.
    passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(paths::expandTilde("~root/x"), std::string(root->pw_dir) + "/x");
    EXPECT_EQ(paths::homeFolder(), home.home());
}

// The cleaning is textual, and none of these paths need exist. A ".." removes the name before it.
// In "/a/../../.." the surplus ones stop at the root, while in "a/../../b" the first cancels "a"
// and the second has nothing left to cancel, so "../b" remains.
TEST(Paths, StandardizeTable) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"/", "/"},
        {"//a///b/", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/../../..", "/"},
        {"/..", "/"},
        {"a/../../b", "../b"},
        {"./a", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::standardize(c.in), c.out) << c.in;
    }
}

// Inside is strict: a folder is not inside itself, not even "/". The pair "/ab" and "/a" fails any
// comparison that looks only at leading characters and not at the separator.
TEST(Paths, InsideAndLastComponentTable) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/a/b", "/a", true}, {"/a", "/a", false}, {"/ab", "/a", false}, {"/a/b/c", "/a", true},
        {"/tmp", "/", true},  {"/", "/", false},   {"a", "/", false},    {"/a", "/a/b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::isInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
        // One side is made a std::string so that the characters are compared; two plain pointers
        // would compare addresses.
        EXPECT_EQ(paths::isInsideOrEqual(c.path, c.folder),
                  c.inside || std::string(c.path) == c.folder);
    }
    EXPECT_EQ(paths::lastComponent("/a/b"), "b");
    EXPECT_EQ(paths::lastComponent("/a/b//"), "b");
    EXPECT_EQ(paths::lastComponent("/"), "/");
    EXPECT_EQ(paths::lastComponent("name"), "name");
    EXPECT_EQ(paths::lastComponent(""), "");
    EXPECT_EQ(paths::parent("/a/b"), "/a");
    EXPECT_EQ(paths::parent("/a"), "/");
    EXPECT_EQ(paths::join("/", "a"), "/a");
    EXPECT_EQ(paths::join("/a", "b"), "/a/b");
    // The root stays as a first element of its own, which tells "/a" from "a".
    EXPECT_EQ(paths::components("//a/b//c"), (std::vector<std::string>{"/", "a", "b", "c"}));
}

TEST(Paths, ResolvesLinksOfTheExistingPrefixOnly) {
    TempHome home;
    home.mkdirs("real/inner");
    home.symlink(home.path("real"), "link");
    home.symlink(home.path("missing-target"), "dangling");
    EXPECT_EQ(paths::resolveExistingPrefix(home.path("link/inner")), home.path("real/inner"));
    // Only "link" exists here. It becomes "real", and the missing rest is then cleaned as text:
    // "not/there/../x" turns into "not/x".
    EXPECT_EQ(paths::resolveExistingPrefix(home.path("link/not/there/../x")),
              home.path("real/not/x"));
    // The link itself exists but its target does not, so the path is kept as it was given.
    EXPECT_EQ(paths::resolveExistingPrefix(home.path("dangling/x")), home.path("dangling/x"));
    EXPECT_EQ(paths::resolveExistingPrefix(home.path("real//inner/.")), home.path("real/inner"));
    EXPECT_EQ(paths::realPath(home.path("nothing")), std::nullopt);
}

// Clean-up planning resolves every level of a deep tree: one resolution must
// cost one walk of the path, not one walk per component.
TEST(Paths, ResolvingADeepPathCostsOneWalk) {
    TempHome home;
    std::string real = home.mkdirs("real");
    home.symlink(real, "link");
    std::string tail;
    // The tail is 1900 times 2, or 3800 characters, which leaves just under 300 for the folder
    // above it within Linux's PATH_MAX of 4096.
    for (int level = 0; level < 1900; ++level) {
        tail += "/d";
    }
    testing::makeFolders(real + tail);
    const std::string deep = home.path("link") + tail;
    // Processor time of this thread, which a busy machine does not inflate
    // as it does the wall clock: 400 resolutions take a fraction of a second
    // in one walk each, and over a minute when every prefix is walked.
    const auto cpuTime = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto start = cpuTime();
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(paths::realPath(deep), real + tail);
    }
    EXPECT_LT(cpuTime() - start, std::chrono::seconds(5));
    // One missing component at the end makes realPath give nothing, although everything above it
    // exists.
    EXPECT_EQ(paths::realPath(deep + "/missing"), std::nullopt);
}

TEST(Xdg, RelativeOrEmptyValuesAreIgnored) {
    TempHome home;
    struct Case {
        // A null value stands for an unset variable, which is a different state from one set to an
        // empty text.
        const char* value;
        bool used;
    } cases[] = {{"/abs/cache", true}, {"relative/cache", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        if (c.value) {
            home.env().set("XDG_CACHE_HOME", c.value);
            home.env().set("XDG_STATE_HOME", c.value);
        } else {
            home.env().unset("XDG_CACHE_HOME");
            home.env().unset("XDG_STATE_HOME");
        }
        EXPECT_EQ(xdg::cacheHome("/h"), c.used ? c.value : "/h/.cache")
            << (c.value ? c.value : "-");
        EXPECT_EQ(xdg::stateHome("/h"), c.used ? c.value : "/h/.local/state");
    }
    home.env().unset("XDG_CONFIG_HOME");
    home.env().unset("XDG_DATA_HOME");
    EXPECT_EQ(xdg::configHome("/h"), "/h/.config");
    EXPECT_EQ(xdg::dataHome("/h"), "/h/.local/share");
}

}  // namespace
}  // namespace quorvel
