/*
 * Checks processEnvironment against variables set, emptied and unset through ScopedEnv just before
 * the snapshot is taken.
 */
#include <gtest/gtest.h>

#include "platform/Environment.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

TEST(Environment, ReflectsTheProcessWithValuesKeptWhole) {
    testing::ScopedEnv env;
    env.set("QUORVEL_ENV_PROBE", "a=b=c");
    env.set("QUORVEL_ENV_EMPTY", "");
    env.unset("QUORVEL_ENV_GONE");

    Environment now = processEnvironment();
    EXPECT_EQ(now.at("QUORVEL_ENV_PROBE"), "a=b=c");
    // Asserted first, as at() throws for a missing name.
    ASSERT_TRUE(now.count("QUORVEL_ENV_EMPTY"));
    EXPECT_EQ(now.at("QUORVEL_ENV_EMPTY"), "");
    EXPECT_FALSE(now.count("QUORVEL_ENV_GONE"));
}

}  // namespace
}  // namespace quorvel
