/*
 * Checks real statvfs answers on a temporary home, then nested overrides and the return to statvfs
 * once they are gone.
 */
#include <gtest/gtest.h>

#include "linux/scan/LinuxDiskSpace.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

TEST(LinuxDiskSpace, StatvfsOfAnExistingPathAndTheTestSeam) {
    testing::TempHome home;
    auto free = LinuxDiskSpace::availableBytes(home.home());
    ASSERT_TRUE(free);
    EXPECT_GE(*free, 0);
    EXPECT_FALSE(LinuxDiskSpace::availableBytes(home.path("missing/folder")));
    {
        LinuxDiskSpace::ScopedOverride low([](const std::string& path) {
            return path == "/data" ? std::optional<std::int64_t>(5'000'000'000) : std::nullopt;
        });
        EXPECT_EQ(LinuxDiskSpace::availableBytes("/data"), 5'000'000'000);
        // The real folder now gives nothing, which shows that the override replaces statvfs
        // instead of falling back to it.
        EXPECT_FALSE(LinuxDiskSpace::availableBytes(home.home()));
        {
            LinuxDiskSpace::ScopedOverride none([](const std::string&) { return std::nullopt; });
            EXPECT_FALSE(LinuxDiskSpace::availableBytes("/data"));
        }
        // The inner destructor put the outer reader back, not an empty slot.
        EXPECT_EQ(LinuxDiskSpace::availableBytes("/data"), 5'000'000'000);
    }
    EXPECT_EQ(LinuxDiskSpace::availableBytes(home.home()).has_value(), true);
}

}  // namespace
}  // namespace quorvel
