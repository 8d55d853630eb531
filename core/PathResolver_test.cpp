#include <gtest/gtest.h>

#include <algorithm>

#include "core/PathResolver.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

using testing::TempHome;

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(PathResolver, ExpandTable) {
    TempHome home;
    home.mkdirs(".cache/a");
    home.mkdirs(".cache/.b");
    home.write(".cache/c", "c");
    home.mkdirs("x/p/cache");
    home.mkdirs("x/q");
    home.write("x/q/readme", "r");
    home.write("file", "f");
    home.mkdirs("name?x");
    home.mkdirs("logs/app-1");
    home.mkdirs("logs/app-2");
    home.mkdirs("logs/other");
    home.symlink(home.path("logs"), "logs-link");
    const std::string h = home.home();

    struct Case {
        std::string pattern;
        std::vector<std::string> expected;  // compared unordered where listing order varies
    } cases[] = {
        // A lone "*" lists everything, hidden entries included.
        {"~/.cache/*", {h + "/.cache/a", h + "/.cache/.b", h + "/.cache/c"}},
        // A middle "*" appends the rest without testing it.
        {"~/x/*/cache", {h + "/x/p/cache", h + "/x/q/cache"}},
        // No "*": exactly one path, existing or not; "?" alone is no glob.
        {"~/name?x", {h + "/name?x"}},
        {"~/missing/thing", {h + "/missing/thing"}},
        {"~", {h}},
        // "?" and brackets have their glob meaning inside a "*" component.
        {"~/logs/app-?*", {h + "/logs/app-1", h + "/logs/app-2"}},
        {"~/logs/[ao]*-1", {h + "/logs/app-1"}},
        {"~/logs/\\*", {}},
        // Globs below something missing or a file give nothing.
        {"~/missing/*", {}},
        {"~/file/*", {}},
        // Listing goes through a link to a folder; repeated separators collapse.
        {"~//logs-link///other*", {h + "/logs-link/other"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted(PathResolver::expand(c.pattern)), sorted(c.expected)) << c.pattern;
    }
}

TEST(PathResolver, ResultsAreDepthFirstInListingOrder) {
    TempHome home;
    home.mkdirs("r/a/1");
    home.mkdirs("r/a/2");
    home.mkdirs("r/b/1");
    auto found = PathResolver::expand(home.path("r/*/*"));
    ASSERT_EQ(found.size(), 3u);
    // Everything under the first listed folder comes before the second one.
    std::vector<std::string> folders;
    for (const auto& f : found) {
        folders.push_back(f.substr(0, f.rfind('/')));
    }
    EXPECT_TRUE(folders[0] == folders[1] || folders[1] == folders[2]) << folders[0] << folders[2];
    EXPECT_NE(folders[0], folders[2]);
}

TEST(PathResolver, RelativeGlobsStartAtTheRoot) {
    TempHome home;
    // "tmp/quorvel-test-XXXXX*" (the root without its leading "/", last
    // character replaced by "*") lists /tmp, not the working folder.
    std::string relative = home.root().substr(1);
    relative.back() = '*';
    auto found = PathResolver::expand(relative);
    EXPECT_NE(std::find(found.begin(), found.end(), home.root()), found.end());
    // Without "*", a relative pattern stays as it is.
    EXPECT_EQ(PathResolver::expand("tmp/x"), std::vector<std::string>{"tmp/x"});
}

}  // namespace
}  // namespace quorvel
